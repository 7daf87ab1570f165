#pragma once
// What the next launch finds of live sessions that did not finish (a crash,
// a kill, a power cut): their journals and recordings in the sessions folder,
// read (as outside input: see SessionsFolder) and measured off the main
// thread, and the records they become.
#include "Lodra/live/session_journal.h"
#include "Lodra/live/sessions_folder.h"
#include "Lodra/recognition/recognizer.h"

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace lodra {

// The journals in the sessions folder at `folder`, by name, as paths. Never
// fails.
std::vector<std::filesystem::path> listSessionJournals(const std::filesystem::path& folder);

// Where recovered records and their audio go: a session's id is taken when
// a file (or anything) of its name is there already.
struct RecoveryPlaces {
    std::filesystem::path records;    // "<ID>.json"
    std::filesystem::path recordings; // "<ID>.m4a"
};

struct UnfinishedSession {
    std::filesystem::path journal;
    std::filesystem::path recording; // "<ID>.m4a" beside the journal; may be missing
    std::optional<SessionJournalContents> contents; // none: the journal cannot be read
    std::string problem; // why it cannot
    std::int64_t recordedSamples = 0; // readable audio in the recording
    QDateTime lastWritten; // when the session last wrote to either file
    // Something in the records or recordings folder has the session's name:
    // a new record of it needs another id.
    bool idTaken = false;
    // How many segments each record of it holds: more than one part when
    // one record would pass the record size limit.
    std::vector<std::size_t> parts;

    // The recording goes on past the transcribed audio by more than a
    // second (in a session the user did not stop): the sample it was
    // transcribed up to.
    [[nodiscard]] std::optional<std::int64_t> untranscribedFrom() const;
    // Adds the segments of the audio transcribed at recovery.
    void addTranscribed(std::vector<TranscriptRecord::Segment> segments);
};

// Reads a journal and measures its recording. Any thread; never throws.
UnfinishedSession inspectUnfinishedSession(const std::filesystem::path& journal, const RecoveryPlaces& places);

// What transcribeRecordingRest found.
struct TranscribedRest {
    enum class End {
        complete, // it ran to the end of the audio
        stopped,  // `stop` was requested
        failed,   // the recognizer failed (logged)
    };
    std::vector<TranscriptRecord::Segment> segments; // timed from the recording's start
    End end = End::failed;
};

// Transcribes the audio of the session's recording from sample `from` on
// with `recognizer` (asked for `locale`). Stops early, with what it has,
// when `stop` is requested or the recognizer fails. Any thread but the GUI
// thread: it takes as long as the recognizer.
TranscribedRest transcribeRecordingRest(const Recognizer& recognizer, const std::string& locale,
                                        const std::filesystem::path& recording, std::int64_t from,
                                        std::stop_token stop);

// How many launches may try to transcribe the rest of a session's audio
// and fail before its record is saved without that text.
inline constexpr int maxRecoveryAttempts = 3;

// "<ID>.attempts" beside the journal: how many launches have tried.
std::filesystem::path recoveryAttemptsPath(const std::filesystem::path& journal);

// How many launches have tried and failed so far (0 when none, or when the
// count cannot be read or is past maxRecoveryAttempts: damaged). Any thread.
int recoveryAttempts(const std::filesystem::path& journal);
// Counts one more attempt before it starts (so that an attempt that takes
// the program down counts as well) and returns its number, 1 for the first;
// none when it cannot be counted (nothing then bounds the attempts: the
// caller takes it as the last). A count that cannot be read is taken as no
// attempt yet; a folder in its place is removed first. The attempt is under
// way until the caller keeps it or takes it back. Any thread.
std::optional<int> noteRecoveryAttempt(const std::filesystem::path& journal);
// Takes back attempt number `attempt`, which a stop cut short: it was no
// failure. Any thread.
void takeBackRecoveryAttempt(const std::filesystem::path& journal, int attempt);
// The attempt under way for `journal` ended and stays counted (it failed,
// or it is done). Any thread.
void keepRecoveryAttempt(const std::filesystem::path& journal);
// Takes back every attempt still under way in this process, for a program
// that ends before they could (it gives up on work that does not stop):
// they were no failures. Returns how many. Any thread.
int takeBackRecoveryAttemptsUnderWay();

// Moves a journal that cannot be read, and its recording, aside (see
// SessionsFolder::setAside), where nothing reads them again. Any thread.
std::error_code setAsideUnreadable(const UnfinishedSession& session);

// Removes a session's journal and recording (and its count of attempts,
// also a folder in its place). Any thread; a missing file is not an error.
void removeSessionFiles(const std::filesystem::path& journal, const std::filesystem::path& recording);
// The same for the session `id` in the sessions folder `folder` whose record
// is deleted: the journal first (a recording without it recovers nothing),
// and the first failure returned (a journal that stays would bring the
// record back). Any thread.
std::error_code removeDeletedSessionFiles(const std::filesystem::path& folder, const QUuid& id);

// The records of a recovered session, with no audio yet, one per part: its
// text, its model, its length (its recording's where the recording can be
// read, else the journal's clock; no segment lies past it), dated when it
// last wrote, titled by `titleFor` that date (with
// " (1/2)", " (2/2)" … when it has parts); a session the user stopped is
// dated, titled and as long as its record was when it was shown. Each has a
// new id but the first, which has the session's.
std::vector<TranscriptRecord> recoveredRecords(const UnfinishedSession& session,
                                               const std::function<QString(const QDateTime&)>& titleFor);

// Whether `record`, listed under the session's id, is the record the session
// saved before the end came (a live record whose segments begin with the
// journal's), so that only what it lacks is done again; any other record of
// that id is not the session's, and the session gets a new one.
bool isSessionsOwnRecord(const SessionJournalContents& contents, const TranscriptRecord& record);

} // namespace lodra
