// The live session against a scripted engine and a host over a temporary
// data folder: events to rows, the controls' states, the saved record, the
// kept recording (FFmpeg's encoder, read back with FFmpeg), speaker labels
// with the generated diarization models, and quitting mid-way. (Its journal
// and the recovery: session_recovery_test.cpp.)
#include "live_session_host.h"
#include "support/decoded_audio.h"
#include "files/file_test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace lodra::test {
namespace {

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
    ASSERT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }));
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
    ASSERT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(host.audioFolder() / recordingAudioName(second).toStdString()));
    EXPECT_EQ(host.store.loadAll().size(), 1);
}

// A recording the disk will not take (the recordings folder a link to
// nowhere): the record is saved without it, and the user hears so, and that
// the next launch adds it (the session's files stay for it).
TEST_F(LiveSessionTest, ARecordSavedWithoutItsRecordingSaysSo)
{
    std::filesystem::create_directory_symlink(host.dir / "nowhere", host.audioFolder());
    host.toasts.clear();
    sayOneThing(session, host, std::vector<float>(48000, 0.1F));
    ASSERT_EQ(host.records.size(), 1);
    ASSERT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }));
    const auto saved = host.store.loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(saved.front().audioFile);
    EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecordingNotSaved(nerova::DiskCause::other, true)});
    EXPECT_FALSE(filesIn(host.sessionsFolder()).empty()) << "the recording is kept for the next launch";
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
        ASSERT_TRUE(waitForWork([&] { return host.port.pending == 0; }));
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
    ASSERT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }, 60000));
    const auto saved = host.store.loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(speakersOf(saved.front()), (std::vector<std::optional<std::int64_t>>{1, 2, 1}));
    EXPECT_TRUE(saved.front().audioFile);
    EXPECT_TRUE(host.toasts.contains(L10n::of(UILanguage::en).toastSpeakersLabeled(2)));

    // Five seconds or less: no labelling at all.
    host.toasts.clear();
    threeSegments(session, host, std::vector<float>(80000, 0.1F));
    EXPECT_EQ(session.pendingWork(), 1); // the audio only
    ASSERT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }));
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

// A quit in each state a session can be in: the last finals get a moment,
// and the quit waits no longer than its bound; what the session holds is on
// the disk as the program goes, either as its record or, when the finals
// come too late, as the journal and the recording the next launch recovers
// and finishes.
TEST(LiveSessionQuit, AQuitEndsASessionPromptlyInEveryStateAndLosesNothing)
{
    namespace fs = std::filesystem;
    enum class Expect { record, leftForRecovery };
    struct Case {
        const char* name;
        bool journal;      // a sessions folder to keep a journal in
        std::function<void(Host&, LiveSession&)> arrange; // after the session's first final
        int graceMs;       // what the last finals get
        int timeoutMs;     // the quit's bound
        Expect expect;
        std::size_t segments; // in the record or the journal
        int giveUps;          // times the engine was told to give its recognition up
        bool settled;         // what settleBeforeQuit says
    };
    const Case cases[] = {
        {"the last finals come in time", true,
         [](Host& h, LiveSession&) {
             h.engine.onStop = [&h] {
                 QTimer::singleShot(20, [&h] {
                     h.engine.send(final("last"));
                     h.engine.send(finished());
                 });
             };
         },
         30000, 60000, Expect::record, 2, 0, true},
        {"the last finals come late, the journal is on the disk", true,
         [](Host& h, LiveSession&) {
             h.engine.send(partial("half a sent"));
             // Its recording is closed once the recognizer gave up.
             h.engine.onGiveUp = [&h] { h.engine.send(finished()); };
         },
         100, 60000, Expect::leftForRecovery, 1, 1, true},
        {"the last finals come late, no journal", false,
         [](Host& h, LiveSession&) { h.engine.send(partial("half a sent")); }, 100, 300, Expect::record, 2, 0, false},
        {"the engine had ended by itself", true, [](Host& h, LiveSession&) { h.engine.send(finished()); }, 100, 60000,
         Expect::record, 1, 0, true},
        {"the recording is never closed (a disk that refuses it)", true, [](Host&, LiveSession&) {}, 100, 300,
         Expect::leftForRecovery, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        LiveSessionHost h = host.make();
        if (!c.journal)
            h.sessionsFolder = {};
        LiveSession session{std::move(h), host.context(), host.port};
        host.engine.samples = std::vector<float>(16000 * 20, 0.05F);
        session.toggleRecording();
        session.handleEvent(final("first"));
        c.arrange(host, session);
        QElapsedTimer quitting;
        quitting.start();
        EXPECT_EQ(session.settleBeforeQuit(c.timeoutMs, c.graceMs), c.settled);
        EXPECT_LT(quitting.elapsed(), 20000) << "the quit waited past a moment for the last finals";
        EXPECT_FALSE(session.recording());
        EXPECT_EQ(host.engine.giveUps, c.giveUps);
        const fs::path journal = sessionJournalPath(host.sessionsFolder(), session.sessionId());
        switch (c.expect) {
        case Expect::record: {
            ASSERT_TRUE(waitForWork([&] { return host.port.pending == 0; }));
            ASSERT_EQ(host.records.size(), 1);
            EXPECT_EQ(host.records.front().segments.size(), c.segments);
            break;
        }
        case Expect::leftForRecovery: {
            EXPECT_TRUE(host.records.isEmpty()) << "saved without its last words";
            const auto kept = journalOnceDone(journal, [&](const SessionJournalContents& j) {
                return j.segments.size() == c.segments;
            });
            ASSERT_TRUE(kept) << "the journal the next launch recovers";
            EXPECT_FALSE(kept->saved);
            if (c.settled)
                EXPECT_TRUE(fs::exists(sessionRecordingPath(host.sessionsFolder(), session.sessionId())));
            break;
        }
        }
    }
}

// Start pressed while the live model is still on trial, then a quit: the
// trial's verdict, whatever it is, starts nothing any more.
TEST(LiveSessionQuit, AStartWaitingForTheModelsTrialNeverComesAfterTheQuit)
{
    for (const TrialVerdict verdict : {TrialVerdict::sound, TrialVerdict::damaged, TrialVerdict::undecided}) {
        Host host;
        LiveSessionHost h = host.make();
        std::function<void(TrialVerdict)> verdictCallback;
        h.afterLiveModelTrial = [&](std::function<void(TrialVerdict)> then) {
            verdictCallback = std::move(then);
            return true;
        };
        LiveSession session{std::move(h), host.context(), host.port};
        session.toggleRecording();
        ASSERT_TRUE(session.waitingForModel());
        EXPECT_TRUE(session.settleBeforeQuit(60000));
        host.toasts.clear();
        verdictCallback(verdict);
        EXPECT_EQ(host.engine.starts, 0);
        EXPECT_FALSE(session.recording());
        EXPECT_TRUE(host.toasts.isEmpty());
    }
}

// What the start of a session makes of the live model's trial: sound, it
// starts; damaged, it says so; out of time (a busy machine), it says the
// check took long and tries again at the next press, never "damaged".
TEST(LiveSessionQuit, ATrialThatRanOutOfTimeIsNoDamagedModel)
{
    const L10n& en = L10n::of(UILanguage::en);
    struct Case {
        TrialVerdict verdict;
        bool starts;
        QString toast;
    };
    for (const Case& c : {Case{TrialVerdict::sound, true, {}},
                          Case{TrialVerdict::damaged, false, en.toastModelDamaged("Whisper Base")},
                          Case{TrialVerdict::undecided, false, en.toastModelCheckTookLong("Whisper Base")}}) {
        SCOPED_TRACE(static_cast<int>(c.verdict));
        Host host;
        LiveSessionHost h = host.make();
        int trials = 0;
        h.afterLiveModelTrial = [&](std::function<void(TrialVerdict)> then) {
            ++trials;
            then(c.verdict);
            return true;
        };
        LiveSession session{std::move(h), host.context(), host.port};
        session.toggleRecording();
        EXPECT_EQ(session.recording(), c.starts);
        EXPECT_EQ(host.engine.starts, c.starts ? 1 : 0);
        if (!c.starts) {
            EXPECT_EQ(host.toasts.back(), c.toast);
            session.toggleRecording();
            EXPECT_EQ(trials, 2) << "the next press tries the model out again";
        }
    }
}

} // namespace
} // namespace lodra::test
