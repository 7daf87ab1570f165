#pragma once
// A module of the program as a failed install or an interrupted copy leaves
// it, put in place of the real one in a folder of the test's own: never the
// build's own files, which other tests load at the same time.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lodra::test {

enum class ModuleDamage {
    missing,        // no file at all
    empty,          // a file of no bytes
    cutShort,       // the first 4 KiB only (its headers, not its contents)
    anotherLibrary, // a whole library, but not this one (libnerova.so)
};

struct ModuleDamageCase {
    const char* name;
    ModuleDamage damage;
};

inline const std::vector<ModuleDamageCase>& moduleDamages()
{
    static const std::vector<ModuleDamageCase> cases = {
        {"missing", ModuleDamage::missing},
        {"empty", ModuleDamage::empty},
        {"cut short to 4 KiB", ModuleDamage::cutShort},
        {"another library in its place", ModuleDamage::anotherLibrary},
    };
    return cases;
}

// Puts `module` (a built library; its folder holds libnerova.so too) at
// `target`, damaged as `damage` says; replaces whatever was at `target`.
inline void placeDamagedModule(const std::filesystem::path& module, const std::filesystem::path& target,
                               ModuleDamage damage)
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
        fs::copy_file(module.parent_path() / "libnerova.so", target);
        return;
    }
}

} // namespace lodra::test
