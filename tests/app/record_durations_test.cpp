// A record's length as every part of the application keeps and shows it.
// Records of the three kinds are made through the code that makes them (a
// file job over media files made with ffmpeg, a live session, a hotkey
// dictation on a scripted clock); then the stored duration, where each
// segment lies, and what the summary line, the history row, the player of
// the record's audio (Qt Multimedia, as in the program) and the exports show
// must agree: one length, rounded one way.
#include "files/file_test_support.h"
#include "live/live_session_host.h"

#include "Lodra/dictation/dictation_service.h"
#include "Lodra/dictation/live_dictation_controller.h"
#include "Lodra/records/audio_playback.h"
#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/record_audio.h"
#include "Lodra/records/record_list_model.h"
#include "Lodra/records/record_queries.h"
#include "Lodra/records/record_texts.h"
#include "Lodra/records/stored_record.h"
#include "Lodra/records/transcript_export.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace lodra;
using namespace lodra::test;

namespace {

// `args` (ffmpeg's, between its input options and the output) into `file`.
fs::path ffmpegFile(const fs::path& file, const std::string& args)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
}

// 11.48 s of a tone at 44.1 kHz: its decoded audio rounds to 11 s, while an
// MP3's container (counting the encoder's padding, 11.52 s) and a video's
// last frame (11.6 s) reach past the half second.
const std::string tone1148 = "-f lavfi -i 'sine=frequency=440:duration=11.48:sample_rate=44100' -ac 1";

// ---- dictation: the service over a controller on a clock the test moves ----

class QuietIndicator final : public DictationIndicator {
public:
    void setStyleProvider(StyleProvider) override {}
    void show(IndicatorPhase) override {}
    void setLevel(float) override {}
    void flash(IndicatorPhase) override {}
    void hide() override {}
    void hideNow() override {}
};

class IdleMonitor final : public GlobalHotkeyMonitor {
public:
    [[nodiscard]] HotkeySpec spec() const override { return spec_; }
    void setSpec(const HotkeySpec& spec) override { spec_ = spec; }
    void setOnTrigger(std::function<void()>) override {}
    void setSuspended(bool) override {}
    [[nodiscard]] bool isSuspended() const override { return false; }
    [[nodiscard]] bool hasTap() const override { return false; }
    bool start() override { return false; }
    void stop() override {}
    [[nodiscard]] bool isTapEnabled() const override { return false; }
    void enableTap() override {}

private:
    HotkeySpec spec_ = HotkeySpec::defaultSpec();
};

class UntrustedSession final : public AccessibilityTrust {
public:
    [[nodiscard]] bool isTrusted() const override { return false; }
    void prompt() override {}
};

class HeldEngine final : public LiveTranscriptionEngine {
public:
    void start(const LiveEngineContext&, EventHandler onEvent) override { handler = std::move(onEvent); }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void prewarm(const LiveEngineContext&) override {}
    EventHandler handler;
};

// One step of a dictation, at `at` seconds after the press.
struct DictationStep {
    double at;
    enum { level, final, stop, finished } what;
    std::optional<double> seconds = {}; // level: the audio so far; final: where it was heard
    const char* text = "";
};

TranscriptRecord dictate(const std::vector<DictationStep>& steps, MemoryRecordPort& port, TestFeatureContext& feature)
{
    HeldEngine engine;
    double now = 500.0;
    DictationParts parts;
    parts.monitor = std::make_unique<IdleMonitor>();
    parts.trust = std::make_shared<UntrustedSession>();
    parts.makeController = [&]() -> std::unique_ptr<DictationController> {
        LiveDictationController::Parts p;
        p.indicator = std::make_unique<QuietIndicator>();
        p.paste = [](const QString&) {};
        p.now = [&] { return now; };
        p.after = [](int, std::function<void()> task) { task(); };
        return std::make_unique<LiveDictationController>(engine, std::move(p));
    };
    DictationServiceHost host;
    host.enabled = [] { return true; };
    host.hotkey = [] { return HotkeySpec::defaultSpec(); };
    host.setHotkey = [](const HotkeySpec&) {};
    host.dotStyle = [] { return DictationDotStyle::classic; };
    host.retentionDays = [] { return qint64(0); };
    host.engineContext = [] { return LiveEngineContext{}; };
    host.liveModelName = [] { return QStringLiteral("Whisper Base"); };
    host.liveBusy = [] { return false; };
    host.timeLabel = [](const QDateTime&) { return QStringLiteral("Today 10:00"); };
    DictationService service(std::move(parts), std::move(host), feature.context(), port);
    service.installMonitors();

    service.handleHotkeyTrigger();
    for (const DictationStep& step : steps) {
        now = 500.0 + step.at;
        switch (step.what) {
        case DictationStep::level:
            engine.handler(LiveEvent{.kind = LiveEvent::Kind::level, .level = 0.5F, .audioSeconds = step.seconds});
            break;
        case DictationStep::final:
            engine.handler(LiveEvent{.kind = LiveEvent::Kind::final, .text = QString::fromUtf8(step.text),
                                     .start = step.seconds});
            break;
        case DictationStep::stop:
            service.handleHotkeyTrigger();
            break;
        case DictationStep::finished:
            engine.handler(LiveEvent{.kind = LiveEvent::Kind::finished});
            break;
        }
    }
    EXPECT_EQ(port.records.size(), 1);
    return port.records.isEmpty() ? TranscriptRecord{} : port.records.front();
}

// ---- what a user meets of a record's length ----

// Every "HH:MM:SS,mmm --> HH:MM:SS,mmm" of an SRT text, in seconds.
std::vector<std::pair<std::int64_t, std::int64_t>> srtCues(const QString& srt)
{
    static const QRegularExpression cue(QStringLiteral(R"((\d+):(\d\d):(\d\d),\d{3} --> (\d+):(\d\d):(\d\d),\d{3})"));
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (auto it = cue.globalMatch(srt); it.hasNext();) {
        const auto m = it.next();
        auto at = [&](int i) { return m.captured(i).toLongLong() * 3600 + m.captured(i + 1).toLongLong() * 60 + m.captured(i + 2).toLongLong(); };
        out.emplace_back(at(1), at(4));
    }
    return out;
}

// The total time the player of `file` shows, as the transcript view shows it
// for a record of `seconds`.
QString playerTotal(const fs::path& file, std::int64_t seconds)
{
    AudioPlayback playback;
    playback.setSoundLength(static_cast<double>(seconds));
    playback.load(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    EXPECT_TRUE(waitFor([&] { return playback.duration() > 0; }, 20000)) << "the player never told the length of " << file;
    const QString total = playback.timeText(playback.duration());
    playback.stop();
    return total;
}

void expectOneLength(const TranscriptRecord& record, const std::optional<fs::path>& media)
{
    const std::int64_t duration = record.duration;
    // Where every segment begins lies within the record.
    for (const auto& segment : record.segments) {
        const std::int64_t at = parseElapsedSeconds(segment.time);
        EXPECT_TRUE(at >= 0 && at <= duration) << segment.time.toStdString() << " in " << duration << " s";
    }
    for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
        const RecordTexts texts = recordTextsOf(L10n::of(language), language);
        const QString label = texts.durationLabel(duration);
        // The summary line above the transcript.
        EXPECT_TRUE(recordSummaryLine(record, texts, CalendarContext{}).contains(label));
        // The history's row.
        RecordListModel rows({[&] { return texts; }, [] { return CalendarContext{}; }});
        rows.reset({std::make_shared<const StoredRecord>(StoredRecord::from(record))});
        EXPECT_EQ(texts.durationLabel(rows.data(rows.index(0), RecordListModel::DurationRole).toLongLong()), label);
        // The exports: no cue outlasts the record, none ends before it starts.
        for (const auto& [start, end] : srtCues(srtText(record, texts))) {
            EXPECT_LE(start, end);
            EXPECT_LE(end, std::max(duration, start + 1)) << "a cue past the end";
        }
        EXPECT_EQ(exportText(record, texts).count(u'['), record.segments.size());
    }
    // The player of its audio: the same length, the same way rounded.
    if (media)
        EXPECT_EQ(playerTotal(*media, duration), formatElapsed(duration));
}

struct Made {
    TranscriptRecord record;
    std::optional<fs::path> media; // what the transcript view plays for it
};

// The one record a live session's host saved, with its recording (if any)
// copied out: the player needs the file after the session's folder goes.
template <typename Host>
Made savedSessionRecord(Host& host)
{
    const auto saved = host.store.loadAll();
    EXPECT_EQ(saved.size(), 1);
    Made made{saved.empty() ? TranscriptRecord{} : saved.front(), {}};
    made.media = recordAudioPath(host.audioFolder(), made.record);
    if (made.media) {
        static TempDir kept;
        const fs::path copy = kept / made.media->filename();
        fs::copy_file(*made.media, copy, fs::copy_options::overwrite_existing);
        made.media = copy;
    }
    return made;
}

// ---- the three makers ----

Made fileRecord(const fs::path& file, const ScriptedEngine::Script& script)
{
    QueueHarness h;
    auto engine = std::make_shared<ScriptedEngine>(std::vector{script});
    h.engines = [engine](const RecognizerRequest&) { return engine; };
    FileQueue& q = h.make();
    q.enqueue({fileUrl(file)});
    EXPECT_TRUE(waitFor([&] { return h.idle() && q.jobs().front().status.kind != JobStatus::Kind::queued; }, 60000));
    EXPECT_EQ(q.jobs().front().status.kind, JobStatus::Kind::done);
    EXPECT_EQ(h.port->records.size(), 1);
    Made made{h.port->records.isEmpty() ? TranscriptRecord{} : h.port->records.front(), {}};
    made.media = recordAudioPath(fs::path("/nonexistent"), made.record);
    EXPECT_TRUE(made.media) << "a file record plays its source";
    return made;
}

LiveEvent heard(const char* text, double start)
{
    return LiveEvent{.kind = LiveEvent::Kind::final, .text = QString::fromUtf8(text), .start = start};
}

// A session over `seconds` of audio whose finals began at `starts`: its
// recording kept, or (on an engine with an audio clock) not.
Made liveRecord(double seconds, const std::vector<double>& starts, bool keepAudio)
{
    Host host;
    host.saveAudio = keepAudio;
    host.engine.audioClock = !keepAudio;
    LiveSession session(host.make(), host.context(), host.port);
    host.engine.samples = tone(seconds, 300);
    session.toggleRecording();
    for (double at = 0.5; at < seconds; at += 0.5)
        session.handleEvent(LiveEvent{.kind = LiveEvent::Kind::level, .level = 0.3F, .audioSeconds = at});
    session.handleEvent(LiveEvent{.kind = LiveEvent::Kind::level, .level = 0.3F, .audioSeconds = seconds});
    for (std::size_t i = 0; i < starts.size(); ++i)
        session.handleEvent(heard(i % 2 ? "and then" : "something", starts[i]));
    session.toggleRecording();
    session.handleEvent(finished());
    EXPECT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }));
    Made made = savedSessionRecord(host);
    EXPECT_EQ(made.media.has_value(), keepAudio);
    return made;
}

// A session killed during a disk-full spell, recovered at the next launch:
// its journal's clock ran on to 14 s while its recording kept only the
// 8.0 s written before the spell.
Made recoveredRecord()
{
    Host host;
    const QUuid id = QUuid::createUuid();
    {
        SessionJournal journal(host.sessionsFolder(),
                               {id, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), "Whisper Base", {}});
        journal.appendSegment({QUuid::createUuid(), "00:02", std::nullopt, "something"}, 4, 3.5);
        journal.appendSegment({QUuid::createUuid(), "00:06", std::nullopt, "and then"}, 9, 7.9);
        journal.noteElapsed(14);
    }
    EXPECT_TRUE(journalOnceDone(sessionJournalPath(host.sessionsFolder(), id),
                                [](const SessionJournalContents& c) { return c.elapsed == 14; }));
    writeRecording(sessionRecordingPath(host.sessionsFolder(), id), tone(8.0, 300), false);
    LiveSession next(host.make(), host.context(), host.port);
    bool recovered = false;
    QObject::connect(&next, &LiveSession::recoveryDone, [&](int) { recovered = true; });
    next.recoverUnfinished(listSessionJournals(host.sessionsFolder()));
    EXPECT_TRUE(waitForWork([&] { return recovered && next.pendingWork() == 0; }));
    Made made = savedSessionRecord(host);
    EXPECT_TRUE(made.media) << "the recording is kept";
    return made;
}

Made dictationRecord(const std::vector<DictationStep>& steps)
{
    MemoryRecordPort port;
    TestFeatureContext feature;
    return {dictate(steps, port, feature), {}};
}

TEST(RecordDurations, OneLengthRoundedOneWayWhereverARecordIsMadeOrShown)
{
    TempDir dir;
    const auto mp3 = ffmpegFile(dir / "padded.mp3", tone1148 + " -c:a libmp3lame -b:a 64k");
    const auto mp4 = ffmpegFile(dir / "video.mp4", tone1148 + " -f lavfi -i testsrc=size=160x120:rate=10 -shortest -c:v mpeg4 -c:a aac");
    const auto m4a = ffmpegFile(dir / "plain.m4a", tone1148 + " -c:a aac");
    // 13 s of sound under 15 s of picture: the container's length is the
    // picture's.
    const auto longPicture = ffmpegFile(dir / "long-picture.mp4",
                                        "-f lavfi -i 'sine=frequency=440:duration=13:sample_rate=44100' -ac 1"
                                        " -f lavfi -i testsrc=size=160x120:rate=10:duration=15 -c:v mpeg4 -c:a aac");
    // Text heard early, and text a recognizer placed past the end of the
    // audio (a window's padding).
    const ScriptedEngine::Script script{{finalEvent("early", std::pair{3.2, 5.0}), finalEvent("late", std::pair{40.0, 41.0})}, {}};

    struct Case {
        const char* name;
        std::function<Made()> make;
        std::int64_t duration;
        QStringList times;
    };
    const std::vector<Case> cases{
        {"an MP3 whose container counts the encoder's padding", [&] { return fileRecord(mp3, script); }, 12,
         {QStringLiteral("00:03"), QStringLiteral("00:12")}},
        {"a video whose last frame ends after its sound", [&] { return fileRecord(mp4, script); }, 12,
         {QStringLiteral("00:03"), QStringLiteral("00:12")}},
        {"an M4A whose container and sound agree", [&] { return fileRecord(m4a, script); }, 11,
         {QStringLiteral("00:03"), QStringLiteral("00:11")}},
        {"a video whose picture outlasts its sound by two seconds", [&] { return fileRecord(longPicture, script); }, 13,
         {QStringLiteral("00:03"), QStringLiteral("00:13")}},
        {"a live session with its recording kept", [] { return liveRecord(12.6, {2.2, 12.4}, true); }, 13,
         {QStringLiteral("00:02"), QStringLiteral("00:12")}},
        {"a live session on an audio clock, its audio not kept", [] { return liveRecord(12.6, {2.2, 12.4}, false); }, 13,
         {QStringLiteral("00:02"), QStringLiteral("00:12")}},
        {"a session recovered after a kill during a disk-full spell", [] { return recoveredRecord(); }, 8,
         {QStringLiteral("00:02"), QStringLiteral("00:06")}},
        // The engine's audio began 0.2 s after the press; its last words
        // were heard just before the stop and delivered 3.6 s after it.
        {"a dictation whose last words come after the stop",
         [] {
             return dictationRecord({{0.5, DictationStep::level, 0.3},
                                     {3.0, DictationStep::final, 1.0, "turn on the light"},
                                     {13.4, DictationStep::stop},
                                     {17.0, DictationStep::final, 12.9, "please"},
                                     {17.1, DictationStep::finished}});
         },
         13, {QStringLiteral("00:01"), QStringLiteral("00:13")}},
        // Without an audio clock the arrival stands in, up to the stop.
        {"a dictation on an engine without an audio clock",
         [] {
             return dictationRecord({{3.0, DictationStep::final, std::nullopt, "turn on the light"},
                                     {13.6, DictationStep::stop},
                                     {17.0, DictationStep::final, std::nullopt, "please"},
                                     {17.1, DictationStep::finished}});
         },
         14, {QStringLiteral("00:03"), QStringLiteral("00:13")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = c.make();
        EXPECT_EQ(made.record.duration, c.duration);
        QStringList times;
        for (const auto& segment : made.record.segments)
            times.append(segment.time);
        EXPECT_EQ(times, c.times);
        expectOneLength(made.record, made.media);
    }
}

TEST(RecordDurations, LengthsRoundToTheNearestSecondAndMomentsToTheSecondTheyFallIn)
{
    struct Case {
        double seconds;
        std::int64_t length;
        std::int64_t moment;
    };
    const Case cases[] = {
        {0.0, 0, 0},     {0.49, 0, 0},     {0.5, 1, 0},       {11.48, 11, 11}, {11.52, 12, 11},
        {59.5, 60, 59},  {3599.4, 3599, 3599}, {3599.5, 3600, 3599}, {-3.0, 0, 0}, {1e300, 1'000'000'000'000, 1'000'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(roundedSeconds(c.seconds), c.length);
        EXPECT_EQ(secondOf(c.seconds), c.moment);
        // The player shows a length as the records keep it.
        EXPECT_EQ(playbackTimeText(c.seconds), formatElapsed(c.length));
    }
    EXPECT_EQ(roundedSeconds(std::nan("")), 0);
    EXPECT_EQ(secondOf(std::nan("")), 0);
    EXPECT_EQ(roundedSeconds(std::int64_t(16000 * 12 + 7999), 16000), 12);
    EXPECT_EQ(roundedSeconds(std::int64_t(16000 * 12 + 8000), 16000), 13);
}

TEST(RecordDurations, AFileKeepsItsContainersLengthOnlyWhereItsSoundBearsItOut)
{
    struct Case {
        const char* name;
        double decoded;
        std::optional<double> declared;
        double kept;
    };
    const Case cases[] = {
        {"the encoder's padding", 11.48, 11.52, 11.52},
        {"a video's last frame", 11.49, 11.6, 11.6},
        {"a container a little short", 11.52, 11.46, 11.46},
        {"a header claiming a second of two", 1.9, 1.0, 1.9},
        {"a picture far longer than its sound", 11.49, 12.3, 11.49},
        {"a long file's 2 %", 1000.0, 1019.0, 1019.0},
        {"no length declared", 4.2, std::nullopt, 4.2},
        {"a nonsense length", 4.2, std::numeric_limits<double>::infinity(), 4.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(fileRecordSeconds(c.decoded, c.declared), c.kept);
    }
}

} // namespace
