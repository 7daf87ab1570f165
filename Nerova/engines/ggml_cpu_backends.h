#pragma once
// ggml's CPU backend comes as one loadable module per x86-64 feature level,
// libggml-cpu-<variant>.so, installed in the folder of the ggml library: the
// engines' module picks the one for this processor when Whisper first needs
// it (whisper_cpu_backend.h), and the loader of the module checks them all
// before the module loads (native_engines.cpp). Header only: the module's
// loader in libnerova.so links no part of the module.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nerova {

// Whether the library `name` is ggml's own (libggml.so, libggml.so.0, …),
// whose folder holds the CPU backends.
inline bool isGgmlLibrary(std::string_view name)
{
    return name == "libggml.so" || name.starts_with("libggml.so.");
}

struct GgmlCpuBackendFile {
    std::string variant; // "x64", "haswell", "zen4", …
    std::filesystem::path file;
};

// The variant a file of that name holds; nullopt for any other name, or a
// variant of other characters than a-z, 0-9 and "_".
inline std::optional<std::string> ggmlCpuVariant(std::string_view fileName)
{
    constexpr std::string_view prefix = "libggml-cpu-";
    constexpr std::string_view suffix = ".so";
    if (!fileName.starts_with(prefix) || !fileName.ends_with(suffix))
        return std::nullopt;
    const std::string_view variant = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    const bool plain = !variant.empty() && std::ranges::all_of(variant, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    return plain ? std::optional<std::string>(variant) : std::nullopt;
}

// The CPU backends installed in `folder`, by variant: every file of such a
// name, damaged or not (the caller checks them).
inline std::vector<GgmlCpuBackendFile> ggmlCpuBackends(const std::filesystem::path& folder)
{
    std::vector<GgmlCpuBackendFile> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (auto variant = ggmlCpuVariant(entry.path().filename().string()))
            found.push_back({std::move(*variant), entry.path()});
    }
    std::ranges::sort(found, {}, &GgmlCpuBackendFile::variant);
    return found;
}

} // namespace nerova
