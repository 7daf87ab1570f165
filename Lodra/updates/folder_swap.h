#pragma once
// Putting a new package folder in the installed one's place, and repairing
// what a swap cut off by a kill left behind, at the next start. Only what a
// swap itself set aside is ever put back or removed: a swap that moves the
// installed folder aside first writes a marker into it (the swap's own id
// and the version the folder holds), and the same id into the folder it
// moves in. Plain C++; renames and small file writes, any thread.
#include "Lodra/updates/update_package.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace lodra {

// The marker a swap writes into the top of each folder it moves.
inline constexpr const char* swapMarkerName = ".lodra-swap";

// How exchangeFolders goes about it; the defaults are the program's, the
// rest serves tests.
struct SwapSteps {
    // False: the two renames of a file system without an atomic exchange.
    bool atomicExchange = true;
    // Called between the two renames; false ends the swap there, leaving
    // what a process killed at that point leaves.
    std::function<bool()> betweenRenames;
};

// Puts `replacement` in the place of `installed` (both on one file system,
// usually siblings) and moves the old folder to `replacement`'s path, in one
// atomic exchange where the file system offers it, otherwise by two renames
// through "<installed>.old", undone when the second fails. An earlier swap
// cut off between its renames is repaired first (recoverInterruptedSwap);
// anything else at "<installed>.old" refuses the two renames. The caller
// removes the old folder.
std::optional<PackageError> exchangeFolders(const std::filesystem::path& installed,
                                            const std::filesystem::path& replacement, const SwapSteps& steps = {});

// This process's program file (/proc/self/exe); empty when unknown.
std::filesystem::path runningProgramPath();

// What recoverInterruptedSwap found and did.
enum class SwapRecovery {
    nothing,      // no "<installed>.old" folder
    restored,     // the install was missing: the copy a swap set aside is back
    removedAside, // the install is whole and the copy beside it the same swap's: gone
    leftAlone,    // not a swap's own leftover, or the running program's folder: kept
    failed,       // a swap's copy that could not be put back or removed
};

// A two-rename swap cut off by a kill leaves the old version in
// "<installed>.old", marked. When that marker is there, describes the folder
// (its version) and:
// - `installed` is missing: the old copy, if whole, goes back in its place;
// - `installed` is whole and carries the same swap's id: the old copy goes,
//   unless `runningProgram` lives inside it.
// Anything else (a folder of the user's, another copy of the program, a
// marker of another swap, an incomplete install) is left as it is. What it
// does is logged.
SwapRecovery recoverInterruptedSwap(const std::filesystem::path& installed,
                                    const std::filesystem::path& runningProgram = runningProgramPath());

// Whether `folder` holds a whole package: bin/lodra and
// share/lodra/package-info, plain files.
bool isCompletePackage(const std::filesystem::path& folder);

} // namespace lodra
