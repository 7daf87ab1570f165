#pragma once
// What the next launch finds of live sessions that did not finish (a crash,
// a kill, a power cut): their journals and recordings in the sessions folder,
// read and measured off the main thread, and the records they become.
#include "Lodra/live/session_journal.h"

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace lodra {

// The journals in `folder` ("*.journal" files), by name. Never fails.
std::vector<std::filesystem::path> listSessionJournals(const std::filesystem::path& folder);

struct UnfinishedSession {
    std::filesystem::path journal;
    std::filesystem::path recording; // "<ID>.m4a" beside the journal; may be missing
    std::optional<SessionJournalContents> contents; // none: the journal cannot be read
    std::string problem; // why it cannot
    std::int64_t recordedSamples = 0; // in the recording's whole fragments
    QDateTime lastWritten; // when the session last wrote to either file
};

// Reads a journal and measures its recording. Any thread; never throws.
UnfinishedSession inspectUnfinishedSession(const std::filesystem::path& journal);

// Moves a journal that cannot be read, and its recording, into "Unreadable"
// in the sessions folder, where nothing reads them again. Any thread.
std::error_code setAsideUnreadable(const UnfinishedSession& session);

// Removes a session's journal and recording. Any thread; a missing file is
// not an error.
void removeSessionFiles(const std::filesystem::path& journal, const std::filesystem::path& recording);

// The record of a recovered session, with no audio yet: its text, its model,
// the time it ran (its clock or its recording, whichever is longer), dated
// when it last wrote, titled by `titleFor` that date.
TranscriptRecord recoveredRecord(const UnfinishedSession& session,
                                 const std::function<QString(const QDateTime&)>& titleFor);

} // namespace lodra
