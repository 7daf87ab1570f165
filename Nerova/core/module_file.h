#pragma once
// Whether a shared library on disk is whole enough to hand to the dynamic
// loader. The loader maps a library's segments as they are named in its
// headers, whether the file holds them or not, and a library cut short (a
// copy interrupted, a disk that filled up during an install) then ends the
// process with SIGBUS the first time a missing page is touched, long after
// dlopen returned. A program checks its own modules with this first.
#include <filesystem>
#include <optional>
#include <string>

namespace nerova {

struct ModuleFileFault {
    // No file by that name (else: something is there, but not a whole
    // library for this computer).
    bool missing = false;
    // The file's name and what is wrong with it (short: a user may read it).
    std::string detail;
};

// Nothing when `file` is a regular file holding an ELF shared library for
// this machine whose headers, loadable segments and section header table lie
// inside the file; else what is wrong. Reads the headers only. Any thread.
std::optional<ModuleFileFault> moduleFileFault(const std::filesystem::path& file);

} // namespace nerova
