#pragma once
// Putting a new package folder in the installed one's place, and repairing
// what a swap cut off by a kill left behind, at the next start. Only what a
// swap of this user set aside is ever put back or removed. A swap that moves
// the installed folder aside first records itself where only this user can
// write (its id, the install, and which two folders it moves), then writes a
// marker with the same id into each folder it moves (and the version the
// folder holds). A marker is believed only for the folder the record names:
// a copy of a marked folder, or a marker no record claims, is never taken
// for a swap's own. Every file and folder a swap moves in is flushed to the
// disk before anything moves, and every folder a rename changes after it: a
// power cut never leaves a module of the right size full of zeros, or a move
// undone. Plain C++; renames, flushes and small file writes, any thread.
#include "Lodra/updates/update_package.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace lodra {

// The marker a swap writes into the top of each folder it moves.
inline constexpr const char* swapMarkerName = ".lodra-swap";
// The record of a swap under way, in the record folder (mode 0600).
inline constexpr const char* swapRecordName = "update-swap";

// How exchangeFolders goes about it; the defaults are the program's, the
// rest serves tests.
struct SwapSteps {
    // False: the two renames of a file system without an atomic exchange.
    bool atomicExchange = true;
    // Called between the two renames; false ends the swap there, leaving
    // what a process killed at that point leaves.
    std::function<bool()> betweenRenames;
    // Flushes what `fd` (a file or folder) holds to the disk, as fsync(2)
    // does, which it stands for when empty; every flush of the swap goes
    // through it.
    std::function<int(int fd)> flush;
};

// Puts `replacement` in the place of `installed` (both on one file system,
// usually siblings) and moves the old folder to `replacement`'s path. First
// every file and folder in `replacement` is flushed to the disk (one that
// cannot be is an error, and nothing moves); then the move, in one
// atomic exchange where the file system offers it, otherwise by two renames
// through "<installed>.old", undone when the second fails. The two renames
// are recorded in `recordFolder` (a folder of this user's that no one else
// may write: the application's data folder) until they are done. An earlier
// swap cut off between its renames is repaired first
// (recoverInterruptedSwap); anything else at "<installed>.old" refuses the
// two renames. The record and the markers are on the disk before the first
// rename, and the folders that hold `installed` and `replacement` are
// flushed after the last. The caller removes the old folder.
std::optional<PackageError> exchangeFolders(const std::filesystem::path& installed,
                                            const std::filesystem::path& replacement,
                                            const std::filesystem::path& recordFolder, const SwapSteps& steps = {});

// This process's program file (/proc/self/exe); empty when unknown.
std::filesystem::path runningProgramPath();

// What recoverInterruptedSwap found and did.
enum class SwapRecovery {
    nothing,      // no "<installed>.old" folder
    restored,     // the install was missing: the copy a swap set aside is back
    removedAside, // the install is whole and the copy beside it the same swap's: gone
    leftAlone,    // not what a recorded swap set aside, or the running program's folder: kept
    failed,       // a swap's copy that could not be put back or removed
};

// A two-rename swap cut off by a kill leaves the old version in
// "<installed>.old", marked, and its record in `recordFolder`. When the
// record names this install and that very folder (not a copy of it), and
// the folder's marker carries the record's id and describes the folder (its
// version):
// - `installed` is missing: the old copy, if whole, goes back in its place;
// - `installed` is whole and is the folder the swap moved in, marked with
//   the same id: the old copy goes, unless `runningProgram` lives inside it.
// Anything else (a folder of the user's, a copy of the install, another copy
// of the program, a marker no record claims, an incomplete install) is left
// as it is. A folder put back is flushed in its new place (its parent
// folder). Once nothing of a recorded swap is left to repair, its record
// goes, and so does a marker of ours in a whole install that no record
// claims. A record that is there but not believed (a link, not a file of
// this user's alone, in a folder others may write, unreadable) changes
// nothing at all: no folder moves and every marker stays. What it does is
// logged.
SwapRecovery recoverInterruptedSwap(const std::filesystem::path& installed, const std::filesystem::path& recordFolder,
                                    const std::filesystem::path& runningProgram = runningProgramPath());

// Whether `folder` holds a whole package: bin/lodra and
// share/lodra/package-info, plain files.
bool isCompletePackage(const std::filesystem::path& folder);

} // namespace lodra
