// The live session against a scripted engine and a host over a temporary
// data folder: events to rows, the controls' states, the saved record, the
// kept recording (FFmpeg's encoder, read back with FFmpeg), speaker labels
// with the generated diarization models, and quitting mid-way.
#include "Lodra/core/background.h"
#include "Lodra/live/live_session.h"
#include "Lodra/live/session_recovery.h"
#include "Lodra/records/record_audio.h"
#include "Lodra/records/record_store.h"
#include "support/decoded_audio.h"
#include "support/feature_context.h"
#include "Nerova/engines/recording_writer.h"
#include "files/file_test_support.h"
#include "support/test_env.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace lodra::test {
namespace {

using Kind = LiveEvent::Kind;

// Writes `samples` as a session's recording, as the live engine does while
// a session runs; `finish` false leaves it as a kill would.
void writeRecording(const std::filesystem::path& file, const std::vector<float>& samples, bool finish = true)
{
    nerova::RecordingWriter writer(file);
    for (std::size_t at = 0; at < samples.size(); at += 640)
        writer.append(std::span(samples).subspan(at, std::min<std::size_t>(640, samples.size() - at)));
    if (finish)
        writer.finish();
}

// An engine the test drives; the samples it is given become the session's
// recording, in the file the context names, when the session ends.
class ScriptedEngine final : public LiveTranscriptionEngine {
public:
    void start(const LiveEngineContext& context, EventHandler onEvent) override
    {
        ++starts;
        recordingFile = context.recordingFile;
        handler = std::move(onEvent);
    }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void stop() override { ++stops; }
    void prewarm(const LiveEngineContext&) override {}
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
    int starts = 0, pauses = 0, resumes = 0, stops = 0;
};

// The application around a session: records in a list and as JSON files in
// a temporary data folder.
struct Host {
    TempDir dir;
    ScriptedEngine engine;
    RecordStore store{dir / "Records"};
    QList<TranscriptRecord> records;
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
        h.saveNewRecord = [this](const TranscriptRecord& r) {
            const bool saved = !store.save(r);
            records.prepend(r);
            return saved;
        };
        h.saveRecoveredRecord = [this](const TranscriptRecord& r) {
            if (store.save(r))
                return false;
            records.prepend(r);
            return true;
        };
        h.openRecord = [this](const TranscriptRecord& r) { opened = r; };
        h.recordById = [this](const QUuid& id) { return recordById(id); };
        h.updateRecord = [this](const TranscriptRecord& r) {
            EXPECT_FALSE(store.save(r));
            for (auto& x : records)
                if (x.id == r.id)
                    x = r;
        };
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

LiveEvent partial(const char* text, std::optional<qint64> speaker = {})
{
    return {Kind::partial, QString::fromUtf8(text), speaker};
}
LiveEvent final(const char* text, std::optional<qint64> speaker = {})
{
    return {Kind::final, QString::fromUtf8(text), speaker};
}
LiveEvent level(float v)
{
    return {Kind::level, {}, {}, v};
}
LiveEvent finished()
{
    return {Kind::finished};
}

template <class Pred>
bool waitFor(Pred pred, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

std::vector<TranscriptSegment> segmentsOf(const LiveSession& s)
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
    LiveSession session{host.make(), host.context()};

    void advance(int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            session.tick();
    }
};

TEST_F(LiveSessionTest, EventsBecomeRowsWithTheTimeAndSpeakerOfTheUtterancesFirstPartial)
{
    session.toggleRecording();
    EXPECT_EQ(host.dictationCancels, 1);
    EXPECT_EQ(host.engine.starts, 1);
    advance(3);
    session.handleEvent(partial("hel", 2));
    advance(2);
    session.handleEvent(partial("hello"));
    ASSERT_TRUE(session.partial());
    EXPECT_EQ(session.partial()->time, "00:03");
    EXPECT_EQ(session.partial()->speaker, 2);
    EXPECT_EQ(session.partial()->text, "hello");
    session.handleEvent(final("hello there")); // no speaker: the partial's
    EXPECT_FALSE(session.partial());
    advance(62);
    session.handleEvent(final("second", 1)); // no partial: timed now
    session.addMark();
    session.addMark();

    const auto segs = segmentsOf(session);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].time, "00:03");
    EXPECT_EQ(segs[0].speaker, 2);
    EXPECT_EQ(segs[0].text, "hello there");
    EXPECT_EQ(segs[1].time, "01:07");
    EXPECT_EQ(segs[1].speaker, 1);
    ASSERT_EQ(session.entries().size(), 4u);
    EXPECT_EQ(std::get<LiveMark>(session.entries()[3]).n, 2);
    EXPECT_EQ(session.entriesModel()->rowCount(), 4);
    EXPECT_EQ(session.entriesModel()->data(session.entriesModel()->index(2), LiveEntryModel::KindRole), "mark");
}

TEST_F(LiveSessionTest, TheGreetingIsAnnouncedWhenTheHourOrTheUserChangesIt)
{
    int announced = 0;
    QObject::connect(&session, &LiveSession::greetingChanged, [&] { ++announced; });
    EXPECT_EQ(session.greeting(), QStringLiteral("Morning, welcome back"));
    host.clock = host.clock.addSecs(3600);
    session.tick(); // 11 o'clock: still the morning
    EXPECT_EQ(announced, 0);
    host.clock = host.clock.addSecs(3600);
    session.tick();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(session.greeting(), QStringLiteral("Afternoon, welcome back"));
    host.userName = QStringLiteral("lin");
    session.refreshGreeting();
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(session.greeting(), QStringLiteral("Afternoon, lin"));
    session.refreshGreeting();
    EXPECT_EQ(announced, 2);
}

TEST_F(LiveSessionTest, LevelHistoryKeepsTheLast320WhileRecordingAndNotPaused)
{
    session.handleEvent(level(0.9F)); // no session
    EXPECT_TRUE(session.audioLevels().empty());
    session.toggleRecording();
    for (int i = 0; i < 321; ++i)
        session.handleEvent(level(static_cast<float>(i) / 1000.0F));
    ASSERT_EQ(session.audioLevels().size(), 320u);
    EXPECT_FLOAT_EQ(session.audioLevels().front(), 0.001F);
    EXPECT_FLOAT_EQ(session.audioLevels().back(), 0.320F);
    session.togglePause();
    EXPECT_EQ(host.engine.pauses, 1);
    session.handleEvent(level(0.5F));
    EXPECT_FLOAT_EQ(session.audioLevels().back(), 0.320F);
    advance(5);
    EXPECT_EQ(session.elapsed(), 0); // the clock stands while paused
    session.togglePause();
    EXPECT_EQ(host.engine.resumes, 1);
}

TEST_F(LiveSessionTest, ErrorsBecomeToastsAndASessionThatEndsWithNothingHeardEndsByItself)
{
    const L10n& en = L10n::of(UILanguage::en);
    struct Case {
        LiveFailure failure;
        const char* message;
        QString toast;
        int settingsOpened; // the sound settings open after a microphone failure
    };
    for (const Case& c : {Case{LiveFailure::modelMissing, "model-missing", en.toastModelMissing, 0},
                          Case{LiveFailure::engine, "decoder crashed",
                               en.toastEngineError(QStringLiteral("decoder crashed")), 0},
                          Case{LiveFailure::micDenied, "mic-denied", en.toastMicDenied, 1},
                          Case{LiveFailure::micMissing, "mic-missing", en.toastMicMissing, 1}}) {
        host.toasts.clear();
        host.feature.settingsOpened = 0;
        session.toggleRecording();
        // The session reads the failure, not the words of another language.
        session.handleEvent(liveError(c.failure, UILanguage::zh, QString::fromUtf8(c.message)));
        EXPECT_EQ(host.toasts, QStringList{c.toast}) << c.message;
        EXPECT_EQ(host.feature.settingsOpened, c.settingsOpened) << c.message;
        EXPECT_TRUE(session.recording()) << "an error alone ends nothing";
        session.handleEvent(finished());
        EXPECT_FALSE(session.recording()) << c.message << ": the engine ended and nothing was heard";
        EXPECT_EQ(host.engine.stops, 0);
    }
    EXPECT_TRUE(host.records.isEmpty());
}

TEST_F(LiveSessionTest, StopDrainsOnceAndFinishedSavesTheRecordAsJson)
{
    session.toggleRecording();
    advance(4);
    session.handleEvent(final("one"));
    session.addMark();
    advance(3);
    session.handleEvent(partial("two", 1));
    session.toggleRecording();
    session.toggleRecording(); // pressed again while draining
    EXPECT_EQ(host.engine.stops, 1);
    EXPECT_TRUE(session.stopping());
    advance(5);
    EXPECT_EQ(session.elapsed(), 7); // no time counts while draining
    session.handleEvent(finished()); // the partial becomes the last row

    EXPECT_FALSE(session.recording());
    EXPECT_FALSE(session.stopping());
    EXPECT_TRUE(session.entries().empty());
    EXPECT_EQ(session.elapsed(), 0);
    const QList<TranscriptRecord> saved = host.store.loadAll();
    ASSERT_EQ(saved.size(), 1);
    const TranscriptRecord& r = saved.front();
    EXPECT_EQ(r.title, "Live transcript · Today 10:00");
    EXPECT_EQ(r.duration, 7);
    EXPECT_EQ(r.modelName, "Whisper Base");
    EXPECT_EQ(r.origin, RecordOrigin::live);
    EXPECT_FALSE(r.audioFile);
    ASSERT_EQ(r.segments.size(), 2); // the mark is not saved
    EXPECT_EQ(r.segments[0], (TranscriptRecord::Segment{"00:04", std::nullopt, "one"}));
    EXPECT_EQ(r.segments[1], (TranscriptRecord::Segment{"00:07", 1, "two"}));
    ASSERT_TRUE(host.opened);
    EXPECT_EQ(host.opened->id, r.id);
}

TEST_F(LiveSessionTest, AnEngineThatEndedByItselfStopsTheClockAndTheNextPressFinishes)
{
    session.toggleRecording();
    advance(2);
    session.handleEvent(final("said"));
    session.handleEvent(finished());
    EXPECT_TRUE(session.recording()); // the screen still shows the session
    advance(30);
    EXPECT_EQ(session.elapsed(), 2);
    session.toggleRecording();
    EXPECT_EQ(host.engine.stops, 0);
    EXPECT_FALSE(session.recording());
    ASSERT_EQ(host.records.size(), 1);
    EXPECT_EQ(host.records.front().duration, 2);
}

// The file's own stream as FFmpeg reads it.
struct Probe {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
};
Probe probe(const std::filesystem::path& file)
{
    Probe p;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, file.c_str(), nullptr, nullptr) < 0)
        return p;
    if (avformat_find_stream_info(f, nullptr) >= 0 && f->nb_streams == 1) {
        p.codec = f->streams[0]->codecpar->codec_id;
        p.sampleRate = f->streams[0]->codecpar->sample_rate;
        p.channels = f->streams[0]->codecpar->ch_layout.nb_channels;
    }
    avformat_close_input(&f);
    return p;
}

void sayOneThing(LiveSession& session, Host& host, std::vector<float> samples)
{
    host.engine.samples = std::move(samples);
    session.toggleRecording();
    session.handleEvent(final("hello"));
    session.handleEvent(finished());
    session.toggleRecording();
}

TEST_F(LiveSessionTest, TheRecordingIsWrittenAsAacAndAttachedAndGoesWithADeletedRecord)
{
    sayOneThing(session, host, twoVoices()); // 20 s
    ASSERT_EQ(host.records.size(), 1);
    const QUuid id = host.records.front().id;
    ASSERT_TRUE(waitFor([&] { return session.pendingWork() == 0; }));
    const auto saved = host.store.loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.front().audioFile, recordingAudioName(id));
    const auto file = host.audioFolder() / recordingAudioName(id).toStdString();
    const Probe p = probe(file);
    EXPECT_EQ(p.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(p.sampleRate, 16000);
    EXPECT_EQ(p.channels, 1);
    EXPECT_NEAR(static_cast<double>(decodedSamples(file)), 320000.0, 1024.0);
    EXPECT_EQ(recordAudioPath(host.audioFolder(), saved.front()), file);
    // Nothing but the recording in the folder: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host.audioFolder()), {}), 1);

    // A second session whose record is deleted before its audio is ready.
    sayOneThing(session, host, std::vector<float>(48000, 0.1F));
    const QUuid second = host.records.front().id;
    host.deleteRecord(second);
    ASSERT_TRUE(waitFor([&] { return session.pendingWork() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(host.audioFolder() / recordingAudioName(second).toStdString()));
    EXPECT_EQ(host.store.loadAll().size(), 1);
}

// A finished session of three segments at 00:00, 00:08 and 00:15, 20 s long.
QUuid threeSegments(LiveSession& session, Host& host, std::optional<std::vector<float>> samples = {})
{
    host.engine.samples = std::move(samples);
    session.toggleRecording();
    session.handleEvent(final("a"));
    for (int i = 0; i < 8; ++i)
        session.tick();
    session.handleEvent(final("b"));
    for (int i = 0; i < 7; ++i)
        session.tick();
    session.handleEvent(final("c"));
    for (int i = 0; i < 5; ++i)
        session.tick();
    session.handleEvent(finished());
    session.toggleRecording();
    return host.records.front().id;
}

std::vector<std::optional<std::int64_t>> speakersOf(const TranscriptRecord& r)
{
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& s : r.segments)
        out.push_back(s.speaker);
    return out;
}

TEST_F(LiveSessionTest, AudioAndSpeakerLabelsComposeInEitherOrder)
{
    using Turn = nerova::SpeakerDiarizer::Turn;
    using Speakers = std::vector<std::optional<std::int64_t>>;
    const std::vector<Turn> turns{{0.0, 7.5, 4}, {7.6, 14.0, 9}, {14.5, 20.0, 4}};
    const QString labelled = L10n::of(UILanguage::en).toastSpeakersLabeled(2);

    for (const bool labelsFirst : {true, false}) {
        const QUuid id = threeSegments(session, host);
        host.toasts.clear();
        if (labelsFirst) {
            session.applyLiveDiarization(id, turns);
            session.attachSessionAudio(QStringLiteral("x.m4a"), id);
        } else {
            session.attachSessionAudio(QStringLiteral("x.m4a"), id);
            session.applyLiveDiarization(id, turns);
        }
        const auto r = host.recordById(id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->audioFile, "x.m4a") << labelsFirst;
        EXPECT_EQ(speakersOf(*r), (Speakers{1, 2, 1})) << labelsFirst;
        EXPECT_EQ(host.toasts, QStringList{labelled}) << labelsFirst;
    }

    // One speaker only: nothing changes and nothing is said.
    const QUuid single = threeSegments(session, host);
    host.toasts.clear();
    session.applyLiveDiarization(single, {{0.0, 9.0, 3}, {10.0, 20.0, 3}});
    EXPECT_EQ(speakersOf(*host.recordById(single)), (Speakers{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(host.toasts.isEmpty());

    // Deleted before the labels arrive: nothing happens.
    host.deleteRecord(single);
    session.applyLiveDiarization(single, turns);
    EXPECT_FALSE(host.recordById(single));
    EXPECT_TRUE(host.toasts.isEmpty());
}

TEST_F(LiveSessionTest, SpeakersAreLabelledWithTheGeneratedDiarizationModels)
{
    host.diarization = true;
    host.diarizerModels = fixtureDiarizerModels();
    ASSERT_TRUE(host.diarizerModels);
    // twoVoices: 7 s of one voice, 6 s of another, 7 s of the first.
    const QUuid id = threeSegments(session, host, twoVoices());
    ASSERT_TRUE(waitFor([&] { return session.pendingWork() == 0; }, 60000));
    const auto saved = host.store.loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(speakersOf(saved.front()), (std::vector<std::optional<std::int64_t>>{1, 2, 1}));
    EXPECT_TRUE(saved.front().audioFile);
    EXPECT_TRUE(host.toasts.contains(L10n::of(UILanguage::en).toastSpeakersLabeled(2)));

    // Five seconds or less: no labelling at all.
    host.toasts.clear();
    threeSegments(session, host, std::vector<float>(80000, 0.1F));
    EXPECT_EQ(session.pendingWork(), 1); // the audio only
    ASSERT_TRUE(waitFor([&] { return session.pendingWork() == 0; }));
    EXPECT_TRUE(host.toasts.isEmpty());
}

TEST_F(LiveSessionTest, QuittingWhileDrainingOrEncodingLeavesACompleteRecordAndRecording)
{
    // Draining: the engine's last final and its end arrive after the quit.
    host.engine.samples = std::vector<float>(16000 * 600, 0.05F); // ten minutes
    session.toggleRecording();
    session.handleEvent(final("first"));
    session.toggleRecording();
    QTimer::singleShot(50, [&] {
        session.handleEvent(final("last"));
        session.handleEvent(finished());
    });
    EXPECT_TRUE(session.settleBeforeQuit(60000));

    // Everything is on disk as the application goes.
    const auto saved = host.store.loadAll();
    ASSERT_EQ(saved.size(), 1);
    ASSERT_EQ(saved.front().segments.size(), 2);
    ASSERT_TRUE(saved.front().audioFile);
    const auto file = host.audioFolder() / saved.front().audioFile->toStdString();
    EXPECT_NEAR(static_cast<double>(decodedSamples(file)), 16000.0 * 600, 1024.0);
}

} // namespace
} // namespace lodra::test

namespace lodra::test {
namespace {

std::vector<std::string> filesIn(const std::filesystem::path& folder)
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
    waitFor([&] {
        try {
            contents = readSessionJournal(file);
        } catch (const SessionJournalError&) {
            contents.reset();
        }
        return contents && done(*contents);
    });
    return contents;
}

TEST_F(LiveSessionTest, TheJournalFollowsTheSessionAndGoesOnceItsRecordAndRecordingAreKept)
{
    host.engine.samples = std::vector<float>(16000 * 3, 0.1F);
    session.toggleRecording();
    const QUuid id = session.sessionId();
    ASSERT_TRUE(host.engine.recordingFile);
    EXPECT_EQ(*host.engine.recordingFile, sessionRecordingPath(host.sessionsFolder(), id));
    advance(1);
    session.handleEvent(final("one"));
    session.addMark();
    advance(2);
    session.handleEvent(partial("two", 2));
    session.handleEvent(final("two"));

    const auto journal = journalOnceDone(sessionJournalPath(host.sessionsFolder(), id),
                                         [](const SessionJournalContents& c) { return c.segments.size() == 2; });
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->header.id, id);
    EXPECT_EQ(journal->header.modelName, "Whisper Base");
    EXPECT_EQ(journal->header.started, QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    ASSERT_EQ(journal->segments.size(), 2u);
    EXPECT_EQ(journal->segments[0], (TranscriptRecord::Segment{"00:01", std::nullopt, "one"}));
    EXPECT_EQ(journal->segments[1], (TranscriptRecord::Segment{"00:03", 2, "two"}));
    EXPECT_EQ(journal->elapsed, 3);
    EXPECT_FALSE(journal->saved);

    session.toggleRecording();
    session.handleEvent(finished());
    ASSERT_EQ(host.records.size(), 1);
    EXPECT_EQ(host.records.front().id, id) << "the record has the id its journal was named by";
    ASSERT_TRUE(waitFor([&] { return session.pendingWork() == 0; }));
    EXPECT_TRUE(host.recordById(id)->audioFile);
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{}) << "journal and recording are gone";

    // Neither kept audio nor speaker labels: the audio never touches the disk.
    host.saveAudio = false;
    session.toggleRecording();
    EXPECT_FALSE(host.engine.recordingFile);
    session.handleEvent(final("three"));
    session.toggleRecording();
    session.handleEvent(finished());
    ASSERT_TRUE(waitFor([&] { return session.pendingWork() == 0; }));
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
}

// What a session that was cut short leaves in the sessions folder: its
// journal, written by the journal itself, and its recording, unfinished.
struct CutShort {
    QUuid id = QUuid::createUuid();
    std::filesystem::path journal;
    std::filesystem::path recording;
};

CutShort leaveSession(const Host& host, std::size_t recordedSamples, bool savedBeforeTheEnd = false)
{
    CutShort cut;
    const auto folder = host.sessionsFolder();
    {
        SessionJournal journal(folder, {cut.id, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), "SenseVoice"});
        journal.appendSegment({QUuid::createUuid(), "00:01", std::nullopt, "first words"}, 1);
        journal.appendMark({1, "00:02", QUuid::createUuid()}, 2);
        journal.appendSegment({QUuid::createUuid(), "00:04", 1, "second words"}, 4);
        journal.noteElapsed(7);
        if (savedBeforeTheEnd)
            journal.noteSaved();
    }
    cut.journal = sessionJournalPath(folder, cut.id);
    cut.recording = sessionRecordingPath(folder, cut.id);
    EXPECT_TRUE(journalOnceDone(cut.journal, [&](const SessionJournalContents& c) {
        return c.segments.size() == 2 && c.elapsed == 7 && c.saved == savedBeforeTheEnd;
    }));
    if (recordedSamples > 0)
        writeRecording(cut.recording, std::vector<float>(recordedSamples, 0.1F), false);
    return cut;
}

int recover(LiveSession& session, const Host& host)
{
    int recovered = -1;
    const auto connection = QObject::connect(&session, &LiveSession::recoveryDone, [&](int n) { recovered = n; });
    session.recoverUnfinished(listSessionJournals(host.sessionsFolder()));
    EXPECT_TRUE(waitFor([&] { return recovered >= 0 && session.pendingWork() == 0; }));
    QObject::disconnect(connection);
    return recovered;
}

TEST_F(LiveSessionTest, ASessionCutShortBecomesARecordWithItsTextAndAudioAtTheNextLaunch)
{
    const QString recoveredToast = L10n::of(UILanguage::en).toastSessionRecovered;
    struct Case {
        const char* name;
        std::size_t recorded; // samples in the recording (0: none)
        std::string tail;     // bytes a crash left after the last whole line
        qint64 duration;
        bool audio;
    };
    for (const Case& c : {Case{"recording longer than the clock", 16000 * 12, "", 12, true},
                          Case{"last line cut mid-way", 16000 * 3, R"({"type":"segment","time":"00:0)", 7, true},
                          Case{"recording missing", 0, "", 7, false}}) {
        SCOPED_TRACE(c.name);
        host.records.clear();
        host.toasts.clear();
        const CutShort cut = leaveSession(host, c.recorded);
        if (!c.tail.empty())
            std::ofstream(cut.journal, std::ios::app) << c.tail;

        LiveSession next{host.make(), host.context()};
        EXPECT_EQ(recover(next, host), 1);
        ASSERT_EQ(host.records.size(), 1);
        const TranscriptRecord r = host.records.front();
        EXPECT_EQ(r.id, cut.id);
        EXPECT_EQ(r.title, "Live transcript · Today 10:00");
        EXPECT_EQ(r.modelName, "SenseVoice");
        EXPECT_EQ(r.origin, RecordOrigin::live);
        EXPECT_EQ(r.duration, c.duration);
        ASSERT_EQ(r.segments.size(), 2);
        EXPECT_EQ(r.segments[0], (TranscriptRecord::Segment{"00:01", std::nullopt, "first words"}));
        EXPECT_EQ(r.segments[1], (TranscriptRecord::Segment{"00:04", 1, "second words"}));
        EXPECT_EQ(host.store.loadAll().size(), 1) << "saved, not only listed";
        EXPECT_EQ(r.audioFile.has_value(), c.audio);
        if (c.audio) {
            const auto file = host.audioFolder() / r.audioFile->toStdString();
            // A fragment is half a second: at most that much of an unfinished
            // recording is lost.
            EXPECT_NEAR(static_cast<double>(decodedSamples(file)), static_cast<double>(c.recorded), 8000.0 + 1024.0);
        }
        EXPECT_EQ(host.toasts, QStringList{recoveredToast});
        EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{}) << "the journal goes once saved";
        host.deleteRecord(r.id);
    }
}

TEST_F(LiveSessionTest, RecoveryNeverListsGarbageNeverDuplicatesAndNeverBringsBackADeletedRecord)
{
    // A journal damaged before its last line: set aside, with its recording.
    const CutShort damaged = leaveSession(host, 16000);
    {
        std::ofstream out(damaged.journal, std::ios::app);
        out << "garbage\n" << R"({"type":"elapsed","elapsed":9})" << "\n";
    }
    // A session whose record was saved, then the end came before its audio.
    const CutShort saved = leaveSession(host, 16000 * 2, true);
    TranscriptRecord existing;
    existing.id = saved.id;
    existing.title = "kept";
    existing.date = QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
    existing.duration = 2;
    existing.origin = RecordOrigin::live;
    existing.segments = {{"00:01", std::nullopt, "first words"}};
    host.records.prepend(existing);
    ASSERT_FALSE(host.store.save(existing));
    // A saved session whose record the user deleted before the end came.
    const CutShort deleted = leaveSession(host, 16000, true);

    EXPECT_EQ(recover(session, host), 0);
    EXPECT_TRUE(host.toasts.isEmpty());
    ASSERT_EQ(host.records.size(), 1) << "no garbage, no duplicate, nothing brought back";
    EXPECT_EQ(host.records.front().title, "kept");
    EXPECT_EQ(host.records.front().audioFile, recordingAudioName(saved.id)) << "what it lacked is done";
    const auto unreadable = host.sessionsFolder() / "Unreadable";
    EXPECT_EQ(filesIn(unreadable),
              (std::vector<std::string>{damaged.journal.filename().string(), damaged.recording.filename().string()}));
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{"Unreadable"});

    // The journal set aside is not looked at again.
    EXPECT_EQ(recover(session, host), 0);
}

TEST_F(LiveSessionTest, ARecoveryThatCannotSaveKeepsEverythingForTheNextLaunch)
{
    const CutShort cut = leaveSession(host, 16000 * 2);
    // The records folder cannot be written (a file in its place).
    std::ofstream(host.dir / "Records") << "in the way";
    EXPECT_EQ(recover(session, host), 0);
    EXPECT_TRUE(host.records.isEmpty());
    EXPECT_TRUE(host.toasts.isEmpty());
    EXPECT_TRUE(std::filesystem::exists(cut.journal));
    EXPECT_TRUE(std::filesystem::exists(cut.recording));

    std::filesystem::remove(host.dir / "Records");
    LiveSession next{host.make(), host.context()};
    EXPECT_EQ(recover(next, host), 1);
    ASSERT_EQ(host.store.loadAll().size(), 1);
    EXPECT_EQ(host.store.loadAll().front().segments.size(), 2);
    EXPECT_TRUE(host.store.loadAll().front().audioFile);
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
}

} // namespace
} // namespace lodra::test
