#pragma once
// The program as a package lays it out (scripts/package.sh), in a folder of
// the test's own: bin/lodra (the test's LODRA_BINARY), which finds its
// libraries in lib/lodra and nowhere else, as they find one another there.
// Each library is a link to the build's, but libnerova.so, which finds the
// engines' module beside its own file, is a copy; a part to damage is
// replaced in this folder only.
#include "support/damaged_module.h"
#include "support/test_env.h"

#include <filesystem>

namespace lodra::test {

struct ProgramCopy {
    explicit ProgramCopy(const TempDir& dir)
        : lib(dir / "pkg" / LODRA_PACKAGE_LIBRARIES)
        , program(dir / "pkg" / "bin" / "lodra")
    {
        namespace fs = std::filesystem;
        fs::create_directories(lib);
        fs::create_directories(program.parent_path());
        fs::copy_file(LODRA_BINARY, program);
        for (const auto& entry : fs::directory_iterator(LODRA_BUILT_LIBRARIES))
            restore(entry.path().filename());
    }
    void damage(const std::filesystem::path& part, ModuleDamage how) const
    {
        placeDamagedModule(std::filesystem::path(LODRA_BUILT_LIBRARIES) / part, lib / part, how);
    }
    void restore(const std::filesystem::path& part) const
    {
        namespace fs = std::filesystem;
        const fs::path built = fs::path(LODRA_BUILT_LIBRARIES) / part;
        fs::remove(lib / part);
        if (part == "libnerova.so")
            fs::copy_file(built, lib / part);
        else
            fs::create_symlink(built, lib / part);
    }

    std::filesystem::path lib;
    std::filesystem::path program;
};

} // namespace lodra::test
