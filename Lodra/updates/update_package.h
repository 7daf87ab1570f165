#pragma once
// The downloaded update archive, from the file on disk to the folder that
// replaces the installed one: its Ed25519 signature, a safe extraction, and
// the checks of what it holds (folder_swap.h puts it in place). Plain C++
// over libsodium and libarchive; every call may block, so the app calls
// them off the GUI thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lodra {

struct PackageError {
    enum class Kind {
        cannotRead,     // the archive file could not be read
        badSignature,   // the signature is missing, malformed or does not match
        unsafeEntry,    // an absolute path, "..", a link leaving the folder, a device...
        damaged,        // not a readable tar archive, or no package inside
        tooLarge,       // more data or entries than the limits allow
        fileSystem,     // creating, writing or renaming failed
    };
    Kind kind;
    std::string detail;
};

using Ed25519PublicKey = std::array<unsigned char, 32>;

// A public key given as base64 (standard alphabet, padded) of its 32 bytes;
// nothing when it is not one.
std::optional<Ed25519PublicKey> decodePublicKey(std::string_view base64);

// Checks `signatureBase64` (64 bytes, base64) as the Ed25519 signature of the
// whole of `file` by `key`. Nothing on success.
std::optional<PackageError> verifyFileSignature(const std::filesystem::path& file, std::string_view signatureBase64,
                                                const Ed25519PublicKey& key);

struct ExtractLimits {
    std::uint64_t maxTotalBytes = 4ull << 30; // all files together, unpacked
    std::uint64_t maxEntries = 200'000;
};

// Unpacks the tar archive `archive` (gzip, xz, bzip2 or zstd compressed, or
// not at all) into `destination`, which must not exist yet. Refused: absolute
// paths, ".." anywhere in a path or a hard link's target, symbolic links
// whose target is absolute or leads out of `destination` from where they
// land (a hard link to a symbolic link is made as a link of its own and
// checked from its own place), writing through a link, and anything but
// files, folders and links. Modes keep their read and execute bits; write
// is the owner's alone, and set-user-ID, set-group-ID and sticky bits go;
// owners are not kept. The size limit counts each file's apparent size
// (a sparse entry's holes too). On failure nothing of `destination` is left
// behind.
std::optional<PackageError> extractArchive(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination, const ExtractLimits& limits = {});

// The folder inside `unpacked` that holds the program (bin/<program>): the
// folder itself, or its only subfolder. Nothing when neither does.
std::optional<std::filesystem::path> findPackageRoot(const std::filesystem::path& unpacked,
                                                     std::string_view program = "lodra");

// Whether every symbolic link under `packageRoot` stays inside it (the
// unpacking only keeps links inside the folder it unpacks into, which may
// hold the package one level down): a link such as "up -> .." at the
// package's top would lead out of the installed folder. Nothing when they
// all do; otherwise an unsafe-entry error naming the first that does not.
std::optional<PackageError> checkPackageLinks(const std::filesystem::path& packageRoot);

// The value of the first "<key>=" line of `file`, a small plain file that
// is not a link. Nothing when the file is missing, not a plain file,
// oversized or has no such line (or an empty value).
std::optional<std::string> keyFileValue(const std::filesystem::path& file, std::string_view key);

// The version a package folder says it holds: the "version=" line of its
// share/lodra/package-info.
std::optional<std::string> packageVersion(const std::filesystem::path& packageRoot);

// Checks that the package at `packageRoot` holds `announced` (the version
// the feed offered for it) and that this is newer than `running`. Nothing
// when it does; otherwise an unsafe-entry error saying what it holds.
std::optional<PackageError> checkPackageVersion(const std::filesystem::path& packageRoot, std::string_view announced,
                                                std::string_view running);

} // namespace lodra
