#pragma once
// The journal of a live session: an append-only file "<ID>.journal" in the
// sessions folder beside Records, holding what the session has finalised, so
// that a session cut short by a crash, a kill or a power cut becomes a record
// at the next launch. Its recording is "<ID>.m4a" beside it (ID: the record's
// id, upper case). One flat JSON object per line:
//
//   {"type":"session","version":1,"id":…,"started":…,"modelName":…,"modelID":…}   first
//   {"type":"segment","time":"00:03","speaker":2,"text":…,"elapsed":5,"audioEnd":4.2}
//   {"type":"mark","n":1,"time":"00:04","elapsed":4}
//   {"type":"elapsed","elapsed":12}     the session's clock
//   {"type":"finished","date":…,"title":…,"duration":75}   the user stopped it: its record as shown
//   {"type":"saved"}                    its record was written
//
// "audioEnd" (when the recognizer said) is where the segment's audio ends in
// the recording, in seconds: the audio after the last one was not yet
// transcribed when the journal ends. The header, each segment, each mark and
// "saved" are on the disk (fdatasync) before the next line is written; the
// clock lines are only written. Readers ignore lines of other types and
// members they do not know.
//
// A disk that fails (full, an I/O error, a refused flush) stops nothing: the
// lines it refused are kept in memory and written again, from the last good
// flush on, until it takes them; the journal says so as it happens. A file
// that cannot be made at all (no room, no free inode, a read-only or
// refused folder) is the same trouble: it is made again until it can be,
// the lines waiting in memory meanwhile.
//
// A journal discarded (its session deleted by the user) is final: its thread
// stops at once, whatever it still holds, never makes its file after that,
// and removes the file it made.
#include "Lodra/live/live_entry.h"
#include "Lodra/records/transcript_record.h"
#include "Nerova/core/channel.h"
#include "Nerova/core/durable_tail.h"
#include "Nerova/core/regular_file.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace lodra {

// "<ID>.journal" and "<ID>.m4a" in `folder`.
std::filesystem::path sessionJournalPath(const std::filesystem::path& folder, const QUuid& id);
std::filesystem::path sessionRecordingPath(const std::filesystem::path& folder, const QUuid& id);

// The largest journal a reader takes, and the longest line: the writer
// never writes a longer one (a longer text is split over several segments).
inline constexpr std::uint64_t maxJournalBytes = 64ull << 20;
inline constexpr std::size_t maxJournalLineBytes = 1u << 20;

struct SessionJournalHeader {
    QUuid id;
    QDateTime started;
    QString modelName;
    QString modelID; // empty in journals of earlier versions
};

// Writes one session's journal. Main thread: construct, append, destroy.
// The lines are written, and flushed, on a thread of its own, in order, so
// no call here waits for the disk; the lines appended before destruction
// are all written, however long the disk takes, unless `giveUp` is stopped
// first.
class SessionJournal {
public:
    struct Options {
        // Called on the writing thread when the disk starts refusing the
        // journal (true, with why: nerova::diskErrorAt), again when why
        // changes meanwhile, and once it took everything again (false).
        std::function<void(bool failing, std::error_code why)> diskTrouble;
        // Stops the attempts to write lines a failing disk refused.
        std::stop_token giveUp;
        // Test seam (see nerova::DiskFaults).
        nerova::DiskFaults faults;
    };

    // Creates the file, and the folder (private to the user) when missing,
    // and queues the header. A file that cannot be made is logged, told
    // through diskTrouble and made again on the writing thread (see above).
    SessionJournal(const std::filesystem::path& folder, const SessionJournalHeader& header, Options options = {});
    ~SessionJournal();
    SessionJournal(const SessionJournal&) = delete;
    SessionJournal& operator=(const SessionJournal&) = delete;

    // The file was made at once (otherwise it is being made again, and
    // creationError() says why it could not be).
    [[nodiscard]] bool created() const { return created_; }
    [[nodiscard]] std::error_code creationError() const { return creationError_; }
    // Asking it to stop discards the journal (see above), also once this
    // object is gone and its thread still writes. Any thread.
    [[nodiscard]] std::stop_source discarder() const { return discard_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // `audioEnd`: see "audioEnd" above.
    void appendSegment(const TranscriptSegment& segment, qint64 elapsed, std::optional<double> audioEnd = {});
    void appendMark(const LiveMark& mark, qint64 elapsed);
    void noteElapsed(qint64 elapsed);
    // The session was stopped and became `record` (before it is written):
    // a later launch saves it as it was shown, and says it was saved late,
    // not that it was cut short.
    void noteFinished(const TranscriptRecord& record);
    void noteSaved();

private:
    struct Line {
        std::string bytes;
        bool sync = false; // on the disk before the next line
    };
    void append(std::string line, bool sync);

    std::filesystem::path path_;
    bool created_ = false;
    std::error_code creationError_;
    std::stop_source discard_;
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
    // Where the transcribed audio ends, in seconds of the recording: the
    // largest "audioEnd", or else the clock of the last segment (none: no
    // segment).
    std::optional<double> transcribedUpTo;
    // The user stopped the session: what its record was when it was shown.
    struct Finished {
        QDateTime date;
        QString title;
        qint64 duration = 0;
    };
    std::optional<Finished> finished;
    bool saved = false;
};

// Reads a journal from `file` (named `name`), a line at a time. A last line
// without its end (the write a crash cut off) is left out. Throws
// SessionJournalError for a file that cannot be read, one over
// maxJournalBytes, a line over maxJournalLineBytes or nested at all, a first
// line that is not a valid header, a header whose id is not the file's name,
// and any damaged line before the last.
SessionJournalContents readSessionJournal(const nerova::RegularFile& file, const std::string& name);
// The same for the journal at `file` (a symbolic link there is refused).
SessionJournalContents readSessionJournal(const std::filesystem::path& file);

} // namespace lodra
