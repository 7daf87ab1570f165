#pragma once
// What the features that make records (live sessions and their recovery,
// file jobs, dictation, the recording and speaker labels added after a
// session) are given to save and delete them. The record library implements
// it; its writes run on a thread of their own, in the order they were asked
// for, and their outcome comes back on the main thread: the window never
// waits on the disk.
//
// Main thread only. `done` runs on the main thread once the record is on
// disk or the write failed, never before the call returned, and not at all
// once the library is gone (capture a guard for the caller's own lifetime).
#include "Lodra/core/refused_folder.h"
#include "Lodra/records/transcript_record.h"

#include <QDateTime>
#include <QtGlobal>
#include <QUuid>

#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>

namespace lodra {

// The errors of a save or a removal refused because the records folder,
// or the data folder it lies in, is not used. Each compares equal to the
// system's error it stands for (std::errc::permission_denied for a folder
// of another user's or open to every user's writes; too_many_symbolic_link_levels
// or not_a_directory for a link or a file at the folder's name).
const std::error_category& unusedFolderCategory();
[[nodiscard]] inline bool isUnusedFolder(std::error_code error)
{
    return error && error.category() == unusedFolderCategory();
}

// A write the disk had no room for: no free block, no free inode, or the
// user's quota spent.
[[nodiscard]] inline bool isDiskFull(std::error_code error)
{
    const std::error_condition condition = error.default_error_condition();
    return condition.category() == std::generic_category()
        && (condition.value() == ENOSPC || condition.value() == EDQUOT);
}

// How often what the disk refused (a listed record, a file job's
// transcript) is written again while it waits: nothing else may tell that
// the disk takes writes again (space freed, a quota raised, a disk mounted
// writable again).
inline constexpr int unsavedRetryEveryMs = 2000;

// When a saved record shows in the lists. Each rule names its whole
// contract, so a caller cannot get the other one by mistake.
enum class RecordListing {
    // A record that has no file yet, listed once written (first, replacing
    // a row of its id). A record that could not be written is not listed;
    // a file of its name there already stays as it is
    // (std::errc::file_exists). The user is not told: the caller says what
    // the failure means (a file job fails, a recovered session is kept).
    onceWritten,
    // Listed at once (first, replacing a row of its id) and written over
    // its file. It stays listed for the rest of the run even when the write
    // fails, marked unsaved (its row and its page say so, and offer to save
    // it again, copy or export it) until a later write of it succeeds: when
    // writes work again (retryUnsaved), or the user saves it again. The
    // user is told it will not be there next time unless it is saved.
    evenIfUnwritten,
    // As evenIfUnwritten, for a record its caller keeps on disk elsewhere
    // until it is written (a live session's journal, which a later launch
    // turns into the record): a failed write tells the user it is kept, not
    // lost.
    keptUntilWritten,
    // A changed record (its recording attached, speakers labelled): put back
    // in its row at once and written over its file, only while it is still
    // listed. One deleted meanwhile, or being deleted, is neither written
    // nor listed again (std::errc::no_such_file_or_directory). A failed write
    // keeps the change listed, unsaved, and tells the user, as
    // evenIfUnwritten.
    ifStillListed,
};

class RecordWritePort {
public:
    // The write's outcome: empty when the record is on disk.
    using Done = std::function<void(std::error_code)>;

    virtual ~RecordWritePort() = default;

    // Saves `record` by `listing`'s rule.
    virtual void save(const TranscriptRecord& record, RecordListing listing, Done done = {}) = 0;
    // Deletes the record's file, then its kept recording (only a bare file
    // name inside the recordings folder); its row goes once its file is
    // gone. A record whose file stays would come back at the next start: it
    // stays listed, with its recording, and `done` gets the failure.
    virtual void remove(const TranscriptRecord& record, Done done = {}) = 0;
    // Deletes every dictation made before `cutoff`, as remove does each.
    virtual void removeDictationsBefore(const QDateTime& cutoff) = 0;
    // The listed record of that id, as it is now (a save asked for updates
    // it at once, by its rule).
    [[nodiscard]] virtual std::optional<TranscriptRecord> recordById(const QUuid& id) const = 0;
    // The folder records are not saved in, and why, once a write or a delete
    // was refused for it (isUnusedFolder) or it was found so at start-up;
    // nothing while the records folder is used.
    [[nodiscard]] virtual std::optional<RefusedFolder> unusedFolder() const { return std::nullopt; }

    // Writes work again (a journal or a recording the disk had refused is
    // on it again): every listed record that could not be written is
    // written again, without a word unless it lands.
    virtual void retryUnsaved() {}
    // `then` runs once (main thread) when the listed record of that id is
    // on disk: at once when it is not unsaved, else once a later write of
    // it succeeded; never when it is deleted first or the port goes.
    virtual void whenWritten(const QUuid& id, std::function<void()> then)
    {
        Q_UNUSED(id);
        if (then)
            then();
    }
};

} // namespace lodra
