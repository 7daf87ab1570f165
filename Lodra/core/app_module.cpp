#include "Lodra/core/app_module.h"

#include "Nerova/core/module_file.h"

#include <QLoggingCategory>

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcModules, "lodra.modules")

namespace lodra {
namespace {

namespace fs = std::filesystem;

// The folders that may hold a module the code here opens by name: the
// folder of the application's library that holds this code, which is its
// own run path (the folder as the loader found it, so that a copy of the
// program's folder holds its own modules); or, for code linked into a
// program itself (tests), the loader's search path of that program: its run
// path, the environment's library path, the system's folders.
std::vector<fs::path> moduleFolders()
{
    std::vector<fs::path> folders;
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&moduleFolders), &info, reinterpret_cast<void**>(&object),
                  RTLD_DL_LINKMAP) == 0 || !object)
        return folders;
    if (object->l_name && object->l_name[0] != '\0') {
        folders.push_back(fs::path(object->l_name).parent_path());
        return folders;
    }
    void* program = ::dlopen(nullptr, RTLD_LAZY);
    if (!program)
        return folders;
    Dl_serinfo size{};
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<char> buffer(size.dls_size);
        auto* list = reinterpret_cast<Dl_serinfo*>(buffer.data());
        list->dls_size = size.dls_size;
        list->dls_cnt = size.dls_cnt;
        if (::dlinfo(program, RTLD_DI_SERINFO, list) == 0) {
            for (unsigned i = 0; i < list->dls_cnt; ++i)
                folders.emplace_back(list->dls_serpath[i].dls_name);
        }
    }
    ::dlclose(program);
    return folders;
}

// Where `file` is: a path as given; beside the application's library,
// whether it is there or not; or the first folder of the program's search
// that holds something by that name. Nothing when none does.
std::optional<fs::path> locate(const std::string& file)
{
    if (file.find('/') != std::string::npos)
        return fs::path(file);
    const std::vector<fs::path> folders = moduleFolders();
    if (folders.size() == 1)
        return folders.front() / file;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::path candidate = folder / file;
        if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec)
            return candidate;
    }
    return std::nullopt;
}

// The module's handle, or null (logged) when it is missing, not whole, or
// cannot be opened.
void* openModule(const std::string& file)
{
    const std::optional<fs::path> path = locate(file);
    if (!path) {
        qCWarning(lcModules).noquote() << "[modules] cannot open" << QString::fromStdString(file)
                                       << "- it is not installed";
        return nullptr;
    }
    // A module cut short is mapped all the same, and the process dies of
    // SIGBUS once it touches a page the file does not hold: it is not opened.
    if (const auto fault = nerova::moduleFileFault(*path)) {
        qCWarning(lcModules).noquote() << "[modules] cannot open" << QString::fromStdString(path->string()) << "-"
                                       << QString::fromStdString(fault->detail);
        return nullptr;
    }
    void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        qCWarning(lcModules).noquote() << "[modules] cannot open" << QString::fromStdString(path->string()) << "-"
                                       << (why ? why : "");
    }
    return handle;
}

} // namespace

void* appModuleEntry(const char* file, const char* entry)
{
    static std::mutex mutex;
    // Per file: its handle, or null once it could not be opened.
    static std::map<std::string, void*> opened;
    std::lock_guard lock(mutex);
    auto [it, first] = opened.try_emplace(file, nullptr);
    // Never closed: the objects a module makes live as long as the process.
    if (first)
        it->second = openModule(file);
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
