// The `lodra` program: sets up the environment the application reads once
// at load time, then opens the application's library and runs it. Nothing
// here links Qt: Debian's Qt Core brings libgomp with it, and libgomp reads
// how its threads wait when it is loaded (see Nerova/core/thread_waits.h).
// Opening the application only after that is set spares a second start of
// the program. malloc is set up as early, before any thread starts: its
// heaps capped and the free memory it keeps at a heap's top bounded (see
// Nerova/core/malloc_arenas.h).
//
// Nor does it link anything of the private library folder: the loader would
// map a library there that a failed copy or a full disk cut short, and the
// program would end with SIGBUS before it could say a word. It checks the
// application's library, and the libraries that come with it (libnerova.so),
// as the application checks its modules, and says what is wrong instead.
#include "Lodra/app_entry.h"
#include "Lodra/core/module_fault_words.h"
#include "Nerova/core/loader_search.h"
#include "Nerova/core/malloc_arenas.h"
#include "Nerova/core/needed_libraries.h"
#include "Nerova/core/thread_waits.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <variant>

namespace {

namespace fs = std::filesystem;

// Whether the interface is in Chinese, as the settings say ("lodra.language"
// in $XDG_CONFIG_HOME/Lodra/settings.json); English, the application's
// default, when they say nothing readable.
bool chineseInterface()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder;
    if (config && config[0] == '/')
        folder = config;
    else if (home && home[0] == '/')
        folder = fs::path(home) / ".config";
    else
        return false;
    std::ifstream in(folder / "Lodra" / "settings.json");
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    if (!settings.is_object())
        return false;
    const auto language = settings.find("lodra.language");
    return language != settings.end() && language->is_string() && language->get<std::string>() == "zh";
}

// Says that the application cannot start and why, in the interface's
// language, with the path and the loader's words after it; the status.
int cannotStart(const nerova::ModuleFileFault& fault)
{
    std::fprintf(stderr, "%s\nlodra: %s\n", lodra::cannotStartWords(fault, chineseInterface()).c_str(),
                 fault.detail.c_str());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Nothing it opens from here on comes through a folder relative to
    // where it was started, whatever LD_LIBRARY_PATH says.
    nerova::startWithoutRelativeLibraryPath(argv);
    nerova::preferPassiveThreadWaits(argv);
    nerova::setUpMallocAsTheProgramDoes();
    // Found through this program's run path, beside libnerova.so.
    std::error_code ec;
    const auto library = nerova::programLibrary(LODRA_APP_LIBRARY, fs::read_symlink("/proc/self/exe", ec));
    if (const auto* fault = std::get_if<nerova::ModuleFileFault>(&library))
        return cannotStart(*fault);
    const fs::path& file = std::get<fs::path>(library);
    void* app = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!app) {
        const char* why = ::dlerror();
        return cannotStart({nerova::ModuleFault::cannotLoad, LODRA_APP_LIBRARY, 0, 0,
                            file.string() + " cannot be opened: " + (why ? why : "no reason given")});
    }
    auto* entry = reinterpret_cast<decltype(&lodraMain)>(::dlsym(app, LODRA_APP_ENTRY));
    if (!entry)
        return cannotStart({nerova::ModuleFault::noEntry, LODRA_APP_LIBRARY, 0, 0,
                            file.string() + " has no " LODRA_APP_ENTRY});
    return entry(argc, argv);
}
