#pragma once
// The journal of a live session: an append-only file "<ID>.journal" in the
// sessions folder beside Records, holding what the session has finalised, so
// that a session cut short by a crash, a kill or a power cut becomes a record
// at the next launch. Its recording is "<ID>.m4a" beside it (ID: the record's
// id, upper case). One JSON object per line:
//
//   {"type":"session","version":1,"id":…,"started":…,"modelName":…}   first
//   {"type":"segment","time":"00:03","speaker":2,"text":…,"elapsed":5}
//   {"type":"mark","n":1,"time":"00:04","elapsed":4}
//   {"type":"elapsed","elapsed":12}     the session's clock
//   {"type":"saved"}                    its record was written
//
// The header, each segment, each mark and "saved" are on the disk
// (fdatasync) before the next line is written; the clock lines are only
// written. Readers ignore lines of other types.
#include "Lodra/live/live_entry.h"
#include "Lodra/records/transcript_record.h"
#include "Nerova/core/channel.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lodra {

// "<ID>.journal" and "<ID>.m4a" in `folder`.
std::filesystem::path sessionJournalPath(const std::filesystem::path& folder, const QUuid& id);
std::filesystem::path sessionRecordingPath(const std::filesystem::path& folder, const QUuid& id);

struct SessionJournalHeader {
    QUuid id;
    QDateTime started;
    QString modelName;
};

// Writes one session's journal. Main thread: construct, append, destroy.
// The lines are written, and flushed, on a thread of its own, in order, so
// no call here waits for the disk; the lines appended before destruction
// are all written.
class SessionJournal {
public:
    // Creates the file, and the folder (private to the user) when missing,
    // and queues the header. A failure is logged and the journal then writes
    // nothing (ok() is false).
    SessionJournal(const std::filesystem::path& folder, const SessionJournalHeader& header);
    ~SessionJournal();
    SessionJournal(const SessionJournal&) = delete;
    SessionJournal& operator=(const SessionJournal&) = delete;

    [[nodiscard]] bool ok() const { return lines_.has_value(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    void appendSegment(const TranscriptSegment& segment, qint64 elapsed);
    void appendMark(const LiveMark& mark, qint64 elapsed);
    void noteElapsed(qint64 elapsed);
    void noteSaved();

private:
    struct Line {
        std::string bytes;
        bool sync = false; // on the disk before the next line
    };
    void append(std::string line, bool sync);

    std::filesystem::path path_;
    std::optional<nerova::Sender<Line>> lines_; // to the writing thread
    std::jthread writer_;
};

// A journal that cannot be read; what() says why.
class SessionJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SessionJournalContents {
    SessionJournalHeader header;
    std::vector<TranscriptRecord::Segment> segments; // in order
    qint64 elapsed = 0; // the session's clock at its last line
    bool saved = false;
};

// Reads a journal. A last line without its end (the write a crash cut off) is
// left out. Throws SessionJournalError for a file that cannot be read, one
// over 64 MB, a first line that is not a valid header, a header whose id is
// not the file's name, and any damaged line before the last.
SessionJournalContents readSessionJournal(const std::filesystem::path& file);

} // namespace lodra
