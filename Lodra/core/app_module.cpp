#include "Lodra/core/app_module.h"

#include "Nerova/core/module_file.h"
#include "Nerova/core/needed_libraries.h"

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

struct Opened {
    // Null when it could not be opened.
    void* handle = nullptr;
    std::optional<nerova::ModuleFileFault> fault;
};

void logFault(const nerova::ModuleFileFault& fault)
{
    qCWarning(lcModules).noquote() << "[modules] cannot use" << QString::fromStdString(fault.file) << "-"
                                   << QString::fromStdString(fault.detail);
}

// The module's handle, or its fault (logged) when it is missing, not whole,
// of another interface or cannot be opened.
Opened openModule(const std::string& file, std::string_view interfaceStamp)
{
    const std::optional<fs::path> path = locate(file);
    if (!path) {
        nerova::ModuleFileFault fault{nerova::ModuleFault::missing, fs::path(file).filename().string(), 0, 0,
                                      file + " is not installed"};
        logFault(fault);
        return {nullptr, std::move(fault)};
    }
    // A module cut short is mapped all the same, and the process dies of
    // SIGBUS once it touches a page the file does not hold; the calls into a
    // module of another interface land in the wrong functions: neither is
    // opened, so none of its code (its constructors included) runs.
    if (auto fault = nerova::moduleFileFault(*path, interfaceStamp)) {
        logFault(*fault);
        return {nullptr, std::move(fault)};
    }
    // Nor when a library the loader would map with it is not whole.
    if (auto fault = nerova::neededLibraries(*path).fault) {
        logFault(*fault);
        return {nullptr, std::move(fault)};
    }
    void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        nerova::ModuleFileFault fault{nerova::ModuleFault::cannotLoad, path->filename().string(), 0, 0,
                                      path->string() + " cannot be opened: " + (why ? why : "")};
        logFault(fault);
        return {nullptr, std::move(fault)};
    }
    return {handle, std::nullopt};
}

std::mutex& modulesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Per file, under modulesMutex().
std::map<std::string, Opened>& openedModules()
{
    static std::map<std::string, Opened> opened;
    return opened;
}

} // namespace

void* appModuleEntry(const char* file, const char* entry, std::string_view interfaceStamp)
{
    std::lock_guard lock(modulesMutex());
    auto [it, first] = openedModules().try_emplace(file);
    // Never closed: the objects a module makes live as long as the process.
    if (first)
        it->second = openModule(file, interfaceStamp);
    if (!it->second.handle)
        return nullptr;
    void* symbol = ::dlsym(it->second.handle, entry);
    if (!symbol) {
        nerova::ModuleFileFault fault{nerova::ModuleFault::noEntry, fs::path(file).filename().string(), 0, 0,
                                      std::string(file) + " has no " + entry};
        logFault(fault);
        it->second.fault = std::move(fault);
    } else {
        it->second.fault.reset();
    }
    return symbol;
}

std::optional<nerova::ModuleFileFault> appModuleFault(const char* file)
{
    std::lock_guard lock(modulesMutex());
    const auto it = openedModules().find(file);
    return it == openedModules().end() ? std::nullopt : it->second.fault;
}

nerova::ModuleFileFault appModuleFaultToTell(const char* file)
{
    if (auto fault = appModuleFault(file))
        return std::move(*fault);
    return {nerova::ModuleFault::cannotLoad, fs::path(file).filename().string(), 0, 0, {}};
}

QStringList appModuleFaultArgs(const char* file)
{
    QStringList args;
    for (const std::string& arg : nerova::moduleFaultArgs(appModuleFaultToTell(file)))
        args.append(QString::fromStdString(arg));
    return args;
}

std::optional<nerova::ModuleFileFault> moduleFaultOf(const QStringList& args)
{
    std::vector<std::string> values;
    for (const QString& arg : args)
        values.push_back(arg.toStdString());
    return nerova::moduleFaultFromArgs(values);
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
