#include "Lodra/live/session_journal.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/background.h"
#include "Lodra/records/record_json.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {
namespace {

using json = nlohmann::json;

constexpr int journalVersion = 1;
constexpr std::uintmax_t maxJournalBytes = 64ull << 20;

std::string text(const QString& s)
{
    return s.toStdString();
}

QString qtext(const json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Writes all of `bytes`; false on a failure (errno says which).
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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

SessionJournal::SessionJournal(const std::filesystem::path& folder, const SessionJournalHeader& header)
    : path_(sessionJournalPath(folder, header.id))
{
    if (auto error = createPrivateFolders(folder)) {
        qCWarning(lcLive) << "[live] no journal for the session:" << QString::fromStdString(error.message());
        return;
    }
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcLive) << "[live] no journal for the session:" << std::strerror(errno);
        return;
    }
    auto [lines, queued] = nerova::makeChannel<Line>();
    lines_ = std::move(lines);
    writer_ = std::jthread([fd, queued = std::move(queued), path = path_]() mutable {
        pthread_setname_np(pthread_self(), "lodra-journal");
        bool failed = false;
        // Every line queued is taken, until the journal finishes the channel.
        while (auto line = queued.next()) {
            if (failed)
                continue;
            // One write per line, and the line on the disk before the next.
            if (!writeAll(fd, line->bytes) || (line->sync && ::fdatasync(fd) != 0)) {
                failed = true;
                qCWarning(lcLive) << "[live] the journal stopped:" << QString::fromStdString(path.string())
                                  << std::strerror(errno);
            }
        }
        ::close(fd);
    });
    json line{{"type", "session"},
              {"version", journalVersion},
              {"id", uuidText(header.id)},
              {"started", formatIsoDate(header.started)},
              {"modelName", text(header.modelName)}};
    append(line.dump(), true);
}

SessionJournal::~SessionJournal()
{
    if (!ok())
        return;
    lines_->finish();
    // The thread writes what is queued, then ends; it is joined off the
    // main thread.
    dropInBackground(std::move(writer_));
}

void SessionJournal::append(std::string line, bool sync)
{
    if (!ok())
        return;
    line += '\n';
    lines_->send({std::move(line), sync});
}

void SessionJournal::appendSegment(const TranscriptSegment& segment, qint64 elapsed)
{
    json line{{"type", "segment"}, {"time", text(segment.time)}, {"text", text(segment.text)}, {"elapsed", elapsed}};
    if (segment.speaker)
        line["speaker"] = *segment.speaker;
    append(line.dump(), true);
}

void SessionJournal::appendMark(const LiveMark& mark, qint64 elapsed)
{
    append(json{{"type", "mark"}, {"n", mark.n}, {"time", text(mark.time)}, {"elapsed", elapsed}}.dump(), true);
}

void SessionJournal::noteElapsed(qint64 elapsed)
{
    append(json{{"type", "elapsed"}, {"elapsed", elapsed}}.dump(), false);
}

void SessionJournal::noteSaved()
{
    append(json{{"type", "saved"}}.dump(), true);
}

namespace {

[[noreturn]] void refuse(const std::filesystem::path& file, const std::string& why)
{
    throw SessionJournalError(file.filename().string() + ": " + why);
}

SessionJournalHeader readHeader(const std::filesystem::path& file, const json& line)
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
    if (file.filename() != sessionJournalPath({}, *id).filename())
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
        contents.segments.push_back(std::move(segment));
    } else if (type == "saved") {
        contents.saved = true;
    }
    // "mark", "elapsed" and types of later versions add nothing to a record.
}

} // namespace

SessionJournalContents readSessionJournal(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        refuse(file, ec.message());
    if (size > maxJournalBytes)
        refuse(file, "too large");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        refuse(file, "cannot be opened");
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A power cut can leave zeros where the last writes were going.
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();

    SessionJournalContents contents;
    bool first = true;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\n', at);
        const bool complete = end != std::string::npos;
        const std::string_view text(bytes.data() + at, (complete ? end : bytes.size()) - at);
        at = complete ? end + 1 : bytes.size();
        json line = json::parse(text, nullptr, false);
        if (line.is_discarded()) {
            if (!complete)
                break; // the line a crash cut off
            refuse(file, first ? "no session header" : "a damaged line");
        }
        if (first) {
            try {
                contents.header = readHeader(file, line);
            } catch (const json::exception&) {
                refuse(file, "no session header");
            }
            first = false;
            continue;
        }
        try {
            readEntry(line, contents);
        } catch (const std::exception& e) {
            if (!complete)
                break;
            refuse(file, std::string("a damaged line: ") + e.what());
        }
    }
    if (first)
        refuse(file, "empty");
    return contents;
}

} // namespace lodra
