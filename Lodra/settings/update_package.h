#pragma once
// The downloaded update archive, from the file on disk to the folder that
// replaces the installed one: its Ed25519 signature, a safe extraction, and
// the swap of the two folders. Plain C++ over libsodium and libarchive; every
// call may block, so the app calls them off the GUI thread (the swap is two
// renames and may run anywhere).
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
// whose target is absolute or leads out of `destination`, writing through a
// link, and anything but files, folders and links. Modes are kept without
// set-user-ID, set-group-ID or sticky bits; owners are not. On failure
// nothing of `destination` is left behind.
std::optional<PackageError> extractArchive(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination, const ExtractLimits& limits = {});

// The folder inside `unpacked` that holds the program (bin/<program>): the
// folder itself, or its only subfolder. Nothing when neither does.
std::optional<std::filesystem::path> findPackageRoot(const std::filesystem::path& unpacked,
                                                     std::string_view program = "lodra");

// Puts `replacement` in the place of `installed` (both on one file system,
// usually siblings) and moves the old folder to `replacement`'s path, in one
// atomic exchange where the file system offers it, otherwise by two renames
// that are undone when the second fails. The caller removes the old folder.
std::optional<PackageError> exchangeFolders(const std::filesystem::path& installed,
                                            const std::filesystem::path& replacement);

} // namespace lodra
