#include "Lodra/live/session_recovery.h"

#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/record_json.h"
#include "Lodra/records/record_store.h"
#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/native_engines.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {
namespace fs = std::filesystem;

namespace {

// Room in a record for everything but its segments (its title, model name
// and dates; the model name comes from a journal line, at most a line long).
constexpr std::uint64_t recordRoom = maxJournalLineBytes + (64u << 10);

bool anythingAt(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// What one segment adds to a record's file: its object, indented two levels
// deeper, and the separator.
std::uint64_t recordBytes(const TranscriptRecord::Segment& segment)
{
    nlohmann::json s{{"time", segment.time.toStdString()}, {"text", segment.text.toStdString()}};
    if (segment.speaker)
        s["speaker"] = *segment.speaker;
    const std::size_t lines = s.size() + 2;
    return s.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).size() + 4 * lines + 2;
}

// The segments split so that each part's record stays under the limit.
std::vector<std::size_t> partsOf(const std::vector<TranscriptRecord::Segment>& segments)
{
    constexpr std::uint64_t room = RecordStore::maxRecordFileBytes - recordRoom;
    std::vector<std::size_t> parts{0};
    std::uint64_t bytes = 0;
    for (const auto& segment : segments) {
        const std::uint64_t more = recordBytes(segment);
        if (parts.back() > 0 && bytes + more > room) {
            parts.push_back(0);
            bytes = 0;
        }
        ++parts.back();
        bytes += more;
    }
    return parts;
}

} // namespace

std::vector<fs::path> listSessionJournals(const fs::path& folder)
{
    std::vector<fs::path> journals;
    for (const std::string& name : SessionsFolder(folder).journalNames())
        journals.push_back(folder / name);
    return journals;
}

std::optional<std::int64_t> UnfinishedSession::untranscribedFrom() const
{
    // A session the user stopped was transcribed to its end: what its
    // recording holds past the last text is silence.
    if (!contents || contents->finished)
        return std::nullopt;
    const auto from = static_cast<std::int64_t>(contents->transcribedUpTo.value_or(0.0) * nerova::recordingSampleRate);
    if (recordedSamples - from <= nerova::recordingSampleRate)
        return std::nullopt; // a second or less: what a kill may lose
    return from;
}

void UnfinishedSession::addTranscribed(std::vector<TranscriptRecord::Segment> segments)
{
    if (!contents || segments.empty())
        return;
    contents->transcribedUpTo = static_cast<double>(recordedSamples) / nerova::recordingSampleRate;
    contents->segments.insert(contents->segments.end(), std::make_move_iterator(segments.begin()),
                              std::make_move_iterator(segments.end()));
    parts = partsOf(contents->segments);
}

TranscribedRest transcribeRecordingRest(const Recognizer& recognizer, const std::string& locale,
                                        const fs::path& recording, std::int64_t from, std::stop_token stop)
{
    TranscribedRest rest;
    constexpr std::size_t chunkSamples = 1600; // 100 ms, as the microphone gives them
    nerova::RegularFile file = SessionsFolder(recording.parent_path()).open(recording.filename().string());
    nerova::AudioStream audio = nerova::spawnStream<nerova::AudioChunk>(
        [file = std::move(file), from](const nerova::Sender<nerova::AudioChunk>& out) mutable {
            nerova::AudioChunk chunk;
            auto flush = [&] {
                // A few seconds ahead of the recognizer, not the whole rest.
                const bool taken = chunk.samples.empty() || out.send(std::move(chunk), 64);
                chunk = {};
                return taken;
            };
            nerova::nativeEngines().decodeRecording(std::move(file), from, [&](std::span<const float> frame) {
                chunk.samples.insert(chunk.samples.end(), frame.begin(), frame.end());
                return chunk.samples.size() < chunkSamples || flush();
            });
            flush();
        });
    nerova::TranscriptionOptions options;
    options.locale = locale;
    options.partialResults = false;
    const double offset = static_cast<double>(from) / nerova::recordingSampleRate;
    try {
        nerova::EventStream events = recognizer->transcribe(std::move(audio), options);
        while (auto event = events.next(stop)) {
            if (!event->isFinal() || event->result.text.empty())
                continue;
            const double start = event->result.segments.empty() ? 0.0 : event->result.segments.front().start;
            rest.segments.push_back({elapsedLabel(offset + start), std::nullopt,
                                     QString::fromStdString(event->result.text)});
        }
        rest.end = stop.stop_requested() ? TranscribedRest::End::stopped : TranscribedRest::End::complete;
    } catch (const std::exception& e) {
        if (stop.stop_requested()) {
            rest.end = TranscribedRest::End::stopped;
        } else {
            qCWarning(lcLive) << "[live] could not transcribe the rest of a recovered session:" << e.what();
            rest.end = TranscribedRest::End::failed;
        }
    }
    return rest;
}

fs::path recoveryAttemptsPath(const fs::path& journal)
{
    return fs::path(journal).replace_extension(".attempts");
}

int recoveryAttempts(const fs::path& journal)
{
    const SessionsFolder folder(journal.parent_path());
    const nerova::RegularFile file = folder.open(recoveryAttemptsPath(journal).filename().string());
    if (!file || file.size() > 16)
        return 0;
    char text[17] = {};
    const long n = file.read(text, 16);
    int count = 0;
    const auto [end, error] = std::from_chars(text, text + std::max(0l, n), count);
    // No launch counts past the limit: a larger count is damage, and the
    // counting starts again.
    return error == std::errc() && count >= 0 && count <= maxRecoveryAttempts ? count : 0;
}

namespace {

// The attempts counted in this process whose outcome is not known yet, by
// journal: whoever takes one out of here keeps it or takes it back.
std::mutex attemptsMutex;
std::map<fs::path, int> attemptsUnderWay;

std::optional<int> claimAttempt(const fs::path& journal)
{
    std::lock_guard lock(attemptsMutex);
    const auto it = attemptsUnderWay.find(journal);
    if (it == attemptsUnderWay.end())
        return std::nullopt;
    const int attempt = it->second;
    attemptsUnderWay.erase(it);
    return attempt;
}

void uncount(const fs::path& journal, int attempt)
{
    const SessionsFolder folder(journal.parent_path());
    const std::string name = recoveryAttemptsPath(journal).filename().string();
    if (attempt <= 1)
        folder.remove(name);
    else
        folder.write(name, std::to_string(attempt - 1) + "\n");
}

} // namespace

std::optional<int> noteRecoveryAttempt(const fs::path& journal)
{
    const SessionsFolder folder(journal.parent_path());
    const std::string name = recoveryAttemptsPath(journal).filename().string();
    // A folder in the count's place is no count: it goes, and the counting
    // starts again.
    if (auto error = folder.removeFolder(name))
        qCWarning(lcLive) << "[live] could not remove a folder in place of a session's count of attempts:"
                          << QString::fromStdString(error.message());
    const int attempt = recoveryAttempts(journal) + 1;
    // Under way from the moment it is counted.
    std::lock_guard lock(attemptsMutex);
    if (auto error = folder.write(name, std::to_string(attempt) + "\n")) {
        qCWarning(lcLive) << "[live] could not count an attempt to recover a session:"
                          << QString::fromStdString(error.message());
        return std::nullopt;
    }
    attemptsUnderWay[journal] = attempt;
    return attempt;
}

void takeBackRecoveryAttempt(const fs::path& journal, int attempt)
{
    claimAttempt(journal);
    uncount(journal, attempt);
}

void keepRecoveryAttempt(const fs::path& journal)
{
    claimAttempt(journal);
}

int takeBackRecoveryAttemptsUnderWay()
{
    std::map<fs::path, int> taken;
    {
        std::lock_guard lock(attemptsMutex);
        taken.swap(attemptsUnderWay);
    }
    for (const auto& [journal, attempt] : taken)
        uncount(journal, attempt);
    return static_cast<int>(taken.size());
}

UnfinishedSession inspectUnfinishedSession(const fs::path& journal, const RecoveryPlaces& places)
{
    UnfinishedSession session;
    session.journal = journal;
    session.recording = fs::path(journal).replace_extension(".m4a");
    const SessionsFolder folder(journal.parent_path());
    const std::string journalName = journal.filename().string();
    const std::string recordingName = session.recording.filename().string();
    try {
        session.contents = readSessionJournal(folder.open(journalName), journalName);
    } catch (const std::exception& e) {
        session.problem = e.what();
        return session;
    }
    try {
        session.recordedSamples = nerova::nativeEngines().recordingSamples(folder.open(recordingName));
    } catch (const nerova::Error&) {
        // Without the engines' module the recording cannot be read: the
        // journal's own time stands.
    }
    session.lastWritten = std::max(folder.modified(journalName), folder.modified(recordingName));
    const std::string id = uuidText(session.contents->header.id);
    session.idTaken = anythingAt(places.records / (id + ".json")) || anythingAt(places.recordings / (id + ".m4a"));
    session.parts = partsOf(session.contents->segments);
    return session;
}

std::error_code setAsideUnreadable(const UnfinishedSession& session)
{
    return SessionsFolder(session.journal.parent_path())
        .setAside({session.journal.filename().string(), session.recording.filename().string(),
                   recoveryAttemptsPath(session.journal).filename().string()});
}

void removeSessionFiles(const fs::path& journal, const fs::path& recording)
{
    const SessionsFolder folder(!journal.empty() ? journal.parent_path() : recording.parent_path());
    // The recording first: a journal without its recording still recovers
    // the text, a recording without its journal recovers nothing.
    if (!recording.empty())
        folder.remove(recording.filename().string());
    if (!journal.empty()) {
        const std::string attempts = recoveryAttemptsPath(journal).filename().string();
        folder.remove(attempts);
        folder.removeFolder(attempts);
        folder.remove(journal.filename().string());
    }
}

std::error_code removeDeletedSessionFiles(const fs::path& folder, const QUuid& id)
{
    const fs::path journal = sessionJournalPath(folder, id);
    const SessionsFolder opened(folder);
    if (const std::error_code error = opened.remove(journal.filename().string()))
        return error;
    const std::string attempts = recoveryAttemptsPath(journal).filename().string();
    std::error_code first = opened.remove(sessionRecordingPath(folder, id).filename().string());
    for (const std::error_code error : {opened.remove(attempts), opened.removeFolder(attempts)}) {
        if (!first)
            first = error;
    }
    return first;
}

std::vector<TranscriptRecord> recoveredRecords(const UnfinishedSession& session,
                                               const std::function<QString(const QDateTime&)>& titleFor)
{
    const SessionJournalContents& contents = *session.contents;
    TranscriptRecord record;
    record.id = contents.header.id;
    // The length of its audio, as the player shows it, where its recording
    // can be read: the journal's clock ran on while the disk refused the
    // recording, or before the kill cut its last fragment.
    record.duration = session.recordedSamples > 0
        ? roundedSeconds(session.recordedSamples, nerova::recordingSampleRate)
        : contents.elapsed;
    record.date = session.lastWritten.isValid() ? session.lastWritten
                                                : contents.header.started.addSecs(record.duration);
    record.title = titleFor(record.date);
    // A session the user stopped is saved as it was shown then.
    if (contents.finished) {
        record.date = contents.finished->date;
        record.title = contents.finished->title;
        record.duration = contents.finished->duration;
    }
    record.modelName = contents.header.modelName;
    record.origin = RecordOrigin::live;

    const std::vector<std::size_t> parts = session.parts.empty() ? std::vector<std::size_t>{contents.segments.size()}
                                                                 : session.parts;
    std::vector<TranscriptRecord> records;
    auto next = contents.segments.begin();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        TranscriptRecord part = record;
        if (i > 0)
            part.id = QUuid::createUuid();
        if (parts.size() > 1)
            part.title += QStringLiteral(" (%1/%2)").arg(i + 1).arg(parts.size());
        const auto end = next + static_cast<std::ptrdiff_t>(std::min<std::size_t>(parts[i], contents.segments.end() - next));
        part.segments = QList<TranscriptRecord::Segment>(next, end);
        keepSegmentsWithin(part);
        next = end;
        records.push_back(std::move(part));
    }
    return records;
}

bool isSessionsOwnRecord(const SessionJournalContents& contents, const TranscriptRecord& record)
{
    if (record.origin != RecordOrigin::live || static_cast<std::size_t>(record.segments.size()) < contents.segments.size())
        return false;
    for (std::size_t i = 0; i < contents.segments.size(); ++i) {
        if (record.segments[static_cast<qsizetype>(i)].text != contents.segments[i].text)
            return false;
    }
    return true;
}

} // namespace lodra
