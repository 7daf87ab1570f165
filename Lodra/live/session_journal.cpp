#include "Lodra/live/session_journal.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/background.h"
#include "Lodra/live/sessions_folder.h"
#include "Lodra/records/record_json.h"
#include "Nerova/core/cancellable_sleep.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/core/json_parse.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {
namespace {

using json = nlohmann::json;

constexpr int journalVersion = 1;
// Journal lines are flat objects.
constexpr std::size_t journalDepth = 1;
// A segment's text goes on one line in pieces of at most this many UTF-16
// units: with every character escaped (six bytes) the line stays well
// inside maxJournalLineBytes.
constexpr qsizetype maxTextPiece = 32 * 1024;
// How often a failing disk is tried again.
constexpr auto retryEvery = std::chrono::milliseconds(500);

std::string text(const QString& s)
{
    return s.toStdString();
}

QString qtext(const json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The text in pieces that each fit a line (no surrogate pair cut).
std::vector<QString> pieces(const QString& whole)
{
    std::vector<QString> out;
    qsizetype at = 0;
    do {
        qsizetype length = std::min(maxTextPiece, whole.size() - at);
        if (at + length < whole.size() && whole.at(at + length - 1).isHighSurrogate())
            --length;
        out.push_back(whole.mid(at, length));
        at += length;
    } while (at < whole.size());
    return out;
}

} // namespace

std::filesystem::path sessionJournalPath(const std::filesystem::path& folder, const QUuid& id)
{
    return folder / (uuidText(id) + ".journal");
}

std::filesystem::path sessionRecordingPath(const std::filesystem::path& folder, const QUuid& id)
{
    return folder / (uuidText(id) + ".m4a");
}

namespace {

// Makes a journal's file (and its folder, when missing) in `folder`: its
// descriptor, or -1 with errno set.
int makeJournalFile(const std::filesystem::path& folder, const std::string& name, const nerova::DiskFaults& faults)
{
    if (const int injected = faults ? faults(nerova::DiskCall::create) : 0) {
        errno = injected;
        return -1;
    }
    if (const std::error_code error = createPrivateFolders(folder)) {
        errno = error.value();
        return -1;
    }
    // Inside the folder, never through a link at its name, and never in a
    // folder another user could have planted files in.
    return SessionsFolder(folder).create(name);
}

} // namespace

SessionJournal::SessionJournal(const std::filesystem::path& folder, const SessionJournalHeader& header,
                               Options options)
    : path_(sessionJournalPath(folder, header.id))
{
    const std::string name = path_.filename().string();
    const int fd = makeJournalFile(folder, name, options.faults);
    const int madeError = errno;
    created_ = fd >= 0;
    if (!created_) {
        creationError_ = nerova::diskErrorAt(std::error_code(madeError, std::generic_category()), folder, true);
        qCWarning(lcLive) << "[live] the session's journal cannot be made; the session is held in memory and it is"
                             " made again until it can be:"
                          << QString::fromStdString(creationError_.message());
    }
    auto [lines, queued] = nerova::makeChannel<Line>();
    lines_ = std::move(lines);
    writer_ = std::jthread([fd, madeError, folder, name, queued = std::move(queued), options = std::move(options),
                            discard = discard_.get_token()]() mutable {
        pthread_setname_np(pthread_self(), "lodra-journal");
        // Woken by a quit's giving up and by a discard alike.
        std::stop_source wake;
        const std::stop_callback onGiveUp(options.giveUp, [&wake] { wake.request_stop(); });
        const std::stop_callback onDiscard(discard, [&wake] { wake.request_stop(); });
        std::optional<nerova::DurableTail> disk;
        int file = fd;
        int madeLast = madeError; // why the file could not be made, the last time
        std::string waiting;      // the lines queued before the file could be made
        if (file >= 0)
            disk.emplace(file, 0, options.faults);
        bool failing = false;
        std::error_code told; // why, as last told
        int toldErrno = 0;
        auto tell = [&] {
            if (discard.stop_requested())
                return; // nothing of a discarded journal is told
            const bool now = !disk || disk->failing();
            const int error = !now ? 0 : disk ? disk->lastError() : madeLast;
            if (now == failing && error == toldErrno)
                return;
            toldErrno = error;
            // Asked of the disk only when the errno changed.
            const std::error_code why = error ? nerova::diskErrorAt(std::error_code(error, std::generic_category()),
                                                                    folder, !disk)
                                              : std::error_code();
            if (now == failing && why == told)
                return;
            told = why;
            if (now == failing) {
                if (options.diskTrouble)
                    options.diskTrouble(failing, why);
                return;
            }
            failing = now;
            // A file that cannot be made was logged as its attempt failed.
            if (failing && disk)
                qCWarning(lcLive) << "[live] the disk refuses the journal; its lines are kept and tried again:"
                                  << QString::fromStdString(name) << std::strerror(disk->lastError());
            else if (!failing)
                qCInfo(lcLive) << "[live] the journal is written again";
            if (options.diskTrouble)
                options.diskTrouble(failing, why);
        };
        // The file, made now when it could not be before; whether it is there.
        auto made = [&] {
            if (disk)
                return true;
            if (discard.stop_requested())
                return false; // never made once discarded
            file = makeJournalFile(folder, name, options.faults);
            if (file < 0) {
                if (errno != madeLast)
                    qCWarning(lcLive) << "[live] the session's journal still cannot be made:" << std::strerror(errno);
                madeLast = errno;
                return false;
            }
            disk.emplace(file, 0, options.faults);
            disk->append(waiting);
            std::string().swap(waiting);
            return true;
        };
        auto push = [&](bool sync) {
            if (made())
                disk->push(sync);
            tell();
        };
        tell(); // a file not made at once is trouble from the start
        // Every line queued is taken, until the journal finishes the channel;
        // one write per line, and the line on the disk before the next.
        for (;;) {
            bool timedOut = false;
            auto line = failing ? queued.nextBefore(std::chrono::steady_clock::now() + retryEvery, timedOut, discard)
                                : queued.next(discard);
            if (discard.stop_requested() || (!timedOut && !line))
                break;
            if (line && disk)
                disk->append(line->bytes);
            else if (line)
                waiting += line->bytes;
            push(line ? line->sync : true);
        }
        // The journal is closed: the clock lines go to the disk too, and what
        // a failing disk refused (or the file that could not be made) is
        // tried until it is there.
        if (!discard.stop_requested())
            push(true);
        while (!discard.stop_requested() && (!disk || !disk->settled())
               && nerova::cancellableSleep(wake.get_token(), retryEvery))
            push(true);
        disk.reset();
        if (file >= 0)
            ::close(file);
        // Discarded: what it made goes (what it did not make, it never will).
        if (discard.stop_requested() && file >= 0) {
            if (const std::error_code error = SessionsFolder(folder).remove(name))
                qCWarning(lcLive) << "[live] could not remove a discarded journal:" << QString::fromStdString(error.message());
            else
                qCInfo(lcLive) << "[live] a discarded journal is removed";
        }
    });
    json line{{"type", "session"},
              {"version", journalVersion},
              {"id", uuidText(header.id)},
              {"started", formatIsoDate(header.started)},
              {"modelName", text(header.modelName)},
              {"modelID", text(header.modelID)}};
    append(line.dump(), true);
}

SessionJournal::~SessionJournal()
{
    if (!lines_)
        return;
    lines_->finish();
    // The thread writes what is queued, then ends; it is joined off the
    // main thread.
    dropInBackground(std::move(writer_));
}

void SessionJournal::append(std::string line, bool sync)
{
    if (!lines_)
        return;
    line += '\n';
    lines_->send({std::move(line), sync});
}

void SessionJournal::appendSegment(const TranscriptSegment& segment, qint64 elapsed, std::optional<double> audioEnd)
{
    // Replacement characters for broken UTF-16: every line is valid JSON.
    for (const QString& piece : pieces(segment.text)) {
        json line{{"type", "segment"}, {"time", text(segment.time)}, {"text", text(piece)}, {"elapsed", elapsed}};
        if (segment.speaker)
            line["speaker"] = *segment.speaker;
        if (audioEnd)
            line["audioEnd"] = *audioEnd;
        append(line.dump(-1, ' ', false, json::error_handler_t::replace), true);
    }
}

void SessionJournal::appendMark(const LiveMark& mark, qint64 elapsed)
{
    append(json{{"type", "mark"}, {"n", mark.n}, {"time", text(mark.time)}, {"elapsed", elapsed}}.dump(), true);
}

void SessionJournal::noteElapsed(qint64 elapsed)
{
    append(json{{"type", "elapsed"}, {"elapsed", elapsed}}.dump(), false);
}

void SessionJournal::noteFinished(const TranscriptRecord& record)
{
    append(json{{"type", "finished"},
                {"date", formatIsoDate(record.date)},
                {"title", text(record.title)},
                {"duration", record.duration}}
               .dump(-1, ' ', false, json::error_handler_t::replace),
           true);
}

void SessionJournal::noteSaved()
{
    append(json{{"type", "saved"}}.dump(), true);
}

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& why)
{
    throw SessionJournalError(name + ": " + why);
}

SessionJournalHeader readHeader(const std::string& file, const json& line)
{
    if (!line.is_object() || line.value("type", "") != "session" || !line.contains("version")
        || !line["version"].is_number_integer())
        refuse(file, "no session header");
    if (line["version"].get<int>() > journalVersion)
        refuse(file, "written by a newer version");
    SessionJournalHeader header;
    const auto id = line.contains("id") && line["id"].is_string() ? parseUuidText(line["id"].get<std::string>())
                                                                  : std::nullopt;
    if (!id)
        refuse(file, "no valid id");
    // The id names the journal and its recording: a journal under another
    // name would point at another session's files.
    if (file != sessionJournalPath({}, *id).filename().string())
        refuse(file, "its id is not its name");
    header.id = *id;
    header.started = line.contains("started") && line["started"].is_string()
        ? parseIsoDate(line["started"].get<std::string>())
        : QDateTime();
    if (!header.started.isValid())
        refuse(file, "no valid start time");
    if (!line.contains("modelName") || !line["modelName"].is_string())
        refuse(file, "no model name");
    header.modelName = qtext(line["modelName"]);
    if (line.contains("modelID") && line["modelID"].is_string())
        header.modelID = qtext(line["modelID"]);
    return header;
}

// One line after the header; throws json errors and std::invalid_argument.
void readEntry(const json& line, SessionJournalContents& contents)
{
    if (!line.is_object())
        throw std::invalid_argument("not an object");
    const std::string type = line.at("type").get<std::string>();
    if (line.contains("elapsed"))
        contents.elapsed = std::max(contents.elapsed, line["elapsed"].get<qint64>());
    if (type == "segment") {
        TranscriptRecord::Segment segment;
        segment.time = qtext(line.at("time"));
        segment.text = qtext(line.at("text"));
        if (line.contains("speaker") && !line["speaker"].is_null())
            segment.speaker = line["speaker"].get<std::int64_t>();
        const double heard = line.contains("audioEnd") ? line["audioEnd"].get<double>()
                                                       : static_cast<double>(line.value("elapsed", qint64(0)));
        if (!std::isfinite(heard) || heard < 0)
            throw std::invalid_argument("no valid audio end");
        contents.transcribedUpTo = std::max(contents.transcribedUpTo.value_or(0.0), heard);
        contents.segments.push_back(std::move(segment));
    } else if (type == "finished") {
        SessionJournalContents::Finished finished;
        finished.date = parseIsoDate(line.at("date").get<std::string>());
        finished.title = qtext(line.at("title"));
        finished.duration = line.at("duration").get<qint64>();
        if (!finished.date.isValid() || finished.duration < 0)
            throw std::invalid_argument("no valid finished record");
        contents.finished = std::move(finished);
    } else if (type == "saved") {
        contents.saved = true;
    }
    // "mark", "elapsed" and types of later versions add nothing to a record.
}

// Takes the lines of a file as they are read; refuses as soon as the file
// says it is not a journal.
class JournalParser {
public:
    explicit JournalParser(std::string name)
        : name_(std::move(name))
    {
    }

    // One line, `complete` when its end was read.
    // Returns false once nothing after it counts (a line a crash cut off).
    bool line(std::string_view text, bool complete)
    {
        std::string why;
        json line = nerova::parseJson(text, &why, journalDepth);
        if (line.is_discarded()) {
            if (!complete)
                return false; // the line a crash cut off
            fail(first_ ? "no session header" : "a damaged line: " + why);
        }
        if (first_) {
            try {
                contents_.header = readHeader(name_, line);
            } catch (const json::exception&) {
                fail("no session header");
            }
            first_ = false;
            return true;
        }
        try {
            readEntry(line, contents_);
        } catch (const std::exception& e) {
            if (!complete)
                return false;
            fail(std::string("a damaged line: ") + e.what());
        }
        return true;
    }

    SessionJournalContents finish()
    {
        if (first_)
            fail("empty");
        return std::move(contents_);
    }

private:
    [[noreturn]] void fail(const std::string& why) const { throw SessionJournalError(name_ + ": " + why); }

    std::string name_;
    bool first_ = true;
    SessionJournalContents contents_;
};

} // namespace

SessionJournalContents readSessionJournal(const nerova::RegularFile& file, const std::string& name)
{
    if (!file)
        refuse(name, file.why());
    if (file.size() > maxJournalBytes)
        refuse(name, "too large");
    JournalParser parser(name);
    std::string line;
    std::vector<char> block(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        const long n = file.read(block.data(), block.size());
        if (n < 0)
            refuse(name, std::strerror(errno));
        if (n == 0)
            break;
        if ((total += static_cast<std::uint64_t>(n)) > maxJournalBytes)
            refuse(name, "too large"); // it grew while it was read
        std::string_view rest(block.data(), static_cast<std::size_t>(n));
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view piece = rest.substr(0, end);
            if (line.size() + piece.size() > maxJournalLineBytes)
                refuse(name, "a line longer than any the journal writes");
            if (end == std::string_view::npos) {
                line.append(piece);
                break;
            }
            if (line.empty())
                parser.line(piece, true);
            else {
                line.append(piece);
                parser.line(line, true);
                line.clear();
            }
            rest.remove_prefix(end + 1);
        }
    }
    // A power cut can leave zeros where the last writes were going.
    while (!line.empty() && line.back() == '\0')
        line.pop_back();
    if (!line.empty())
        parser.line(line, false);
    return parser.finish();
}

SessionJournalContents readSessionJournal(const std::filesystem::path& file)
{
    return readSessionJournal(nerova::RegularFile::openNoFollow(file), file.filename().string());
}

} // namespace lodra
