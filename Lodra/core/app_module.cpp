#include "Lodra/core/app_module.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcModules, "lodra.modules")

namespace lodra {

void* appModuleEntry(const char* file, const char* entry)
{
    static std::mutex mutex;
    // Per file: its handle, or null once it could not be opened.
    static std::map<std::string, void*> opened;
    std::lock_guard lock(mutex);
    auto [it, first] = opened.try_emplace(file, nullptr);
    if (first) {
        // Never closed: the objects a module makes live as long as the process.
        it->second = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (!it->second) {
            const char* why = ::dlerror();
            qCWarning(lcModules).noquote() << "[modules] cannot open" << file << "-" << (why ? why : "");
        }
    }
    if (!it->second)
        return nullptr;
    void* symbol = ::dlsym(it->second, entry);
    if (!symbol)
        qCWarning(lcModules).noquote() << "[modules]" << file << "has no" << entry;
    return symbol;
}

namespace {

// Main thread only.
int holds = 0;
std::vector<std::function<void()>>& waiting()
{
    static std::vector<std::function<void()>> work;
    return work;
}

} // namespace

void whenModulesMayLoad(std::function<void()> open)
{
    if (holds > 0)
        waiting().push_back(std::move(open));
    else
        open();
}

void holdModuleLoading()
{
    ++holds;
}

void releaseModuleLoading()
{
    if (holds == 0 || --holds > 0)
        return;
    for (auto& open : std::exchange(waiting(), {}))
        open();
}

} // namespace lodra
