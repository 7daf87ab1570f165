#pragma once
// A module or library of the program as a failed install, an interrupted
// copy or a package mixing two versions leaves it, put in place of the real
// one in a folder of the test's own: never the build's own files, which
// other tests load at the same time.
#include "Nerova/core/module_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lodra::test {

enum class ModuleDamage {
    missing,        // no file at all
    empty,          // a file of no bytes
    cutShort,       // the first 4 KiB only (its headers, not its contents)
    anotherLibrary, // a whole library, but not this one (libnerova.so, or for that one liblodra-playback.so)
    // A library of the module's name and entry point (its constructor and
    // entry end the process: fixtures/foreign_module.cpp) from another build:
    noStamp, // without an interface stamp, as the builds before stamps
    otherStamp, // stamped with another interface
};

struct ModuleDamageCase {
    const char* name;
    ModuleDamage damage;
    // What the program finds wrong with it.
    nerova::ModuleFault fault;
};

inline const std::vector<ModuleDamageCase>& moduleDamages()
{
    static const std::vector<ModuleDamageCase> cases = {
        {"missing", ModuleDamage::missing, nerova::ModuleFault::missing},
        {"empty", ModuleDamage::empty, nerova::ModuleFault::empty},
        {"cut short to 4 KiB", ModuleDamage::cutShort, nerova::ModuleFault::cutShort},
        {"another library in its place", ModuleDamage::anotherLibrary, nerova::ModuleFault::noInterfaceStamp},
        {"a build without an interface stamp", ModuleDamage::noStamp, nerova::ModuleFault::noInterfaceStamp},
        {"a build of another interface", ModuleDamage::otherStamp, nerova::ModuleFault::otherInterface},
    };
    return cases;
}

// The same for a library the loader maps with a module or the program
// (whisper.cpp, ggml, ONNX Runtime, libnerova.so, …): it carries no
// interface stamp, so only the damages to its file apply.
inline const std::vector<ModuleDamageCase>& libraryDamages()
{
    static const std::vector<ModuleDamageCase> cases = {
        {"missing", ModuleDamage::missing, nerova::ModuleFault::missing},
        {"empty", ModuleDamage::empty, nerova::ModuleFault::empty},
        {"cut short to 4 KiB", ModuleDamage::cutShort, nerova::ModuleFault::cutShort},
        {"another library in its place", ModuleDamage::anotherLibrary, nerova::ModuleFault::otherLibrary},
    };
    return cases;
}

// Puts `module` (a built library; its folder holds libnerova.so too, unless
// `another` names the whole library to put in its place) at `target`,
// damaged as `damage` says; replaces whatever was at `target`.
inline void placeDamagedModule(const std::filesystem::path& module, const std::filesystem::path& target,
                               ModuleDamage damage, const std::filesystem::path& another = {})
{
    namespace fs = std::filesystem;
    fs::remove(target);
    fs::create_directories(target.parent_path());
    switch (damage) {
    case ModuleDamage::missing:
        return;
    case ModuleDamage::empty:
        std::ofstream(target, std::ios::binary);
        return;
    case ModuleDamage::cutShort: {
        std::ifstream in(module, std::ios::binary);
        std::string head(4096, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        std::ofstream(target, std::ios::binary) << head;
        return;
    }
    case ModuleDamage::anotherLibrary:
        if (!another.empty())
            fs::copy_file(another, target);
        else if (module.filename() == "libnerova.so")
            fs::copy_file(module.parent_path() / "liblodra-playback.so", target);
        else
            fs::copy_file(module.parent_path() / "libnerova.so", target);
        return;
    case ModuleDamage::noStamp:
        fs::copy_file(fs::path(LODRA_FOREIGN_MODULES_DIR) / "no-stamp" / module.filename(), target);
        return;
    case ModuleDamage::otherStamp:
        fs::copy_file(fs::path(LODRA_FOREIGN_MODULES_DIR) / "other-stamp" / module.filename(), target);
        return;
    }
}

} // namespace lodra::test
