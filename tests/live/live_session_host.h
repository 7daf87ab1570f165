#pragma once
// The live session's test harness: a scripted engine and a host over a
// temporary data folder (records as JSON files, recordings, journals).
#include "Lodra/core/background.h"
#include "Lodra/live/live_session.h"
#include "Lodra/live/session_recovery.h"
#include "Lodra/records/record_audio.h"
#include "Lodra/records/record_store.h"
#include "Nerova/engines/recording_writer.h"
#include "support/feature_context.h"
#include "support/memory_record_port.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace lodra::test {

using Kind = LiveEvent::Kind;

// Writes `samples` as a session's recording, as the live engine does while
// a session runs; `finish` false leaves it as a kill would.
inline void writeRecording(const std::filesystem::path& file, const std::vector<float>& samples, bool finish = true)
{
    nerova::RecordingWriter writer(file);
    for (std::size_t at = 0; at < samples.size(); at += 640)
        writer.append(std::span(samples).subspan(at, std::min<std::size_t>(640, samples.size() - at)));
    if (finish)
        writer.finish();
}

// An engine the test drives; the samples it is given become the session's
// recording, in the file the context names, when the session ends.
class ScriptedLiveEngine final : public LiveTranscriptionEngine {
public:
    void start(const LiveEngineContext& context, EventHandler onEvent) override
    {
        ++starts;
        recordingFile = context.recordingFile;
        handler = std::move(onEvent);
    }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void stop() override
    {
        ++stops;
        if (onStop)
            onStop();
    }
    void giveUpRecognition() override
    {
        ++giveUps;
        if (onGiveUp)
            onGiveUp();
    }
    void prewarm(const LiveEngineContext&) override {}
    [[nodiscard]] bool hasAudioClock() const override { return audioClock; }
    std::optional<SessionRecording> takeRecording() override
    {
        auto taken = std::exchange(samples, std::nullopt);
        if (!taken || !recordingFile)
            return std::nullopt;
        writeRecording(*recordingFile, *taken);
        return SessionRecording{*recordingFile, static_cast<std::int64_t>(taken->size())};
    }
    void send(LiveEvent event) { handler(event); }
    EventHandler handler;
    std::optional<std::filesystem::path> recordingFile;
    std::optional<std::vector<float>> samples;
    int starts = 0, pauses = 0, resumes = 0, stops = 0, giveUps = 0;
    // What the test has the engine do when it is stopped, or told to give
    // up its recognition.
    std::function<void()> onStop, onGiveUp;
    // Whether its level events' audio seconds drive the session's clock.
    bool audioClock = false;
};

// The application around a session: records in a list and as JSON files in
// a temporary data folder.
struct Host {
    explicit Host(UILanguage language = UILanguage::en)
        : feature(language)
    {
    }
    TempDir dir;
    ScriptedLiveEngine engine;
    RecordStore store{dir / "Records"};
    // Where the sessions save their records (in "Records" too).
    MemoryRecordPort port{store};
    QList<TranscriptRecord>& records = port.records;
    std::optional<TranscriptRecord> opened;
    test::TestFeatureContext feature;
    QStringList& toasts = feature.toasts;
    int dictationCancels = 0;
    bool saveAudio = true;
    bool diarization = false;
    QDateTime& clock = feature.clock;
    QString userName;
    std::optional<DiarizerModelFiles> diarizerModels;

    std::filesystem::path audioFolder() const { return dir / "Audio"; }
    std::filesystem::path sessionsFolder() const { return dir / "Sessions"; }
    std::optional<TranscriptRecord> recordById(const QUuid& id) const
    {
        for (const auto& r : records)
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    FeatureContext context() { return feature.context(); }

    LiveSessionHost make()
    {
        LiveSessionHost h;
        h.engine = [this]() -> LiveTranscriptionEngine& { return engine; };
        h.engineContext = [] { return LiveEngineContext{}; };
        h.cancelDictation = [this] { ++dictationCancels; };
        h.showLiveView = [] {};
        h.liveModelName = [] { return QStringLiteral("Whisper Base"); };
        h.timeLabel = [](const QDateTime&) { return QStringLiteral("Today 10:00"); };
        h.userName = [this] { return userName; };
        h.saveAudio = [this] { return saveAudio; };
        h.diarization = [this] { return diarization; };
        h.recordingsFolder = [this] { return audioFolder(); };
        h.sessionsFolder = [this] { return sessionsFolder(); };
        h.recordsFolder = [this] { return dir / "Records"; };
        h.openRecord = [this](const TranscriptRecord& r) { opened = r; };
        h.diarizers = std::make_shared<DiarizerFactory>();
        h.diarizerModels = [this] { return diarizerModels; };
        return h;
    }
    void deleteRecord(const QUuid& id)
    {
        records.removeIf([&](const TranscriptRecord& r) { return r.id == id; });
        store.remove(id);
    }
};

inline LiveEvent partial(const char* text, std::optional<qint64> speaker = {})
{
    return {Kind::partial, QString::fromUtf8(text), speaker};
}
inline LiveEvent final(const char* text, std::optional<qint64> speaker = {})
{
    return {Kind::final, QString::fromUtf8(text), speaker};
}
inline LiveEvent level(float v)
{
    return {Kind::level, {}, {}, v};
}
inline LiveEvent finished()
{
    return {Kind::finished};
}

template <class Pred>
inline bool waitForWork(Pred pred, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

inline std::vector<TranscriptSegment> segmentsOf(const LiveSession& s)
{
    std::vector<TranscriptSegment> out;
    for (const auto& e : s.entries())
        if (const auto* seg = std::get_if<TranscriptSegment>(&e))
            out.push_back(*seg);
    return out;
}

class LiveSessionTest : public ::testing::Test {
protected:
    Host host;
    LiveSession session{host.make(), host.context(), host.port};

    void advance(int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            session.tick();
    }
};

inline std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The journal as it stands on disk once `done` holds for it (its lines are
// written on a thread of its own).
template <class Done>
std::optional<SessionJournalContents> journalOnceDone(const std::filesystem::path& file, Done done)
{
    std::optional<SessionJournalContents> contents;
    waitForWork([&] {
        try {
            contents = readSessionJournal(file);
        } catch (const SessionJournalError&) {
            contents.reset();
        }
        return contents && done(*contents);
    });
    return contents;
}

} // namespace lodra::test
