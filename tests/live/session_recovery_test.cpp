// A live session's journal, and what the next launch makes of the sessions
// folder: sessions cut short become records; hostile contents (links,
// playlists, garbage, deep or huge journals, names taken in the records
// folder) change nothing outside the folder and overwrite nothing.
#include "grammar_recognizer.h"
#include "live_session_host.h"
#include "scripted_parts.h"
#include "Lodra/core/l10n.h"
#include "Lodra/records/record_json.h"
#include "Nerova/engines/whisper_stream_backend.h"
#include "files/file_test_support.h"
#include "support/decoded_audio.h"
#include "support/full_disk.h"
#include "support/hostile_recording.h"
#include "support/open_watch.h"
#include "support/peak_memory.h"
#include "support/spoken_sentences.h"

#include <fstream>
#include <map>

#include <unistd.h>

namespace lodra::test {
namespace {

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
    ASSERT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }));
    EXPECT_TRUE(host.recordById(id)->audioFile);
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{}) << "journal and recording are gone";

    // Neither kept audio nor speaker labels: the audio never touches the disk.
    host.saveAudio = false;
    session.toggleRecording();
    EXPECT_FALSE(host.engine.recordingFile);
    session.handleEvent(final("three"));
    session.toggleRecording();
    session.handleEvent(finished());
    ASSERT_TRUE(waitForWork([&] { return session.pendingWork() == 0; }));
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

int recover(LiveSession& session, const Host& host, int timeoutMs = 30000)
{
    int recovered = -1;
    const auto connection = QObject::connect(&session, &LiveSession::recoveryDone, [&](int n) { recovered = n; });
    session.recoverUnfinished(listSessionJournals(host.sessionsFolder()));
    EXPECT_TRUE(waitForWork([&] { return recovered >= 0 && session.pendingWork() == 0; }, timeoutMs));
    QObject::disconnect(connection);
    return recovered;
}

TEST_F(LiveSessionTest, ASessionCutShortBecomesARecordWithItsTextAndAudioAtTheNextLaunch)
{
    const L10n& en = L10n::of(UILanguage::en);
    struct Case {
        const char* name;
        std::size_t recorded; // samples in the recording (0: none)
        std::string tail;     // bytes a crash left after the last whole line
        qint64 duration;
        bool audio;
        QString toast;
    };
    // The journal names no model (as those of earlier versions): the audio
    // past its last segment cannot be transcribed.
    for (const Case& c : {Case{"recording longer than the clock, whose rest cannot be transcribed", 16000 * 12, "", 12,
                               true, en.toastRecovery({.recovered = 1, .withLoss = 1})},
                          Case{"last line cut mid-way", 16000 * 5, R"({"type":"segment","time":"00:0)", 5, true,
                               en.toastRecovery({.recovered = 1})},
                          Case{"recording missing", 0, "", 7, false, en.toastRecovery({.recovered = 1})}}) {
        SCOPED_TRACE(c.name);
        host.records.clear();
        host.toasts.clear();
        const CutShort cut = leaveSession(host, c.recorded);
        if (!c.tail.empty())
            std::ofstream(cut.journal, std::ios::app) << c.tail;

        LiveSession next{host.make(), host.context(), host.port};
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
        EXPECT_EQ(host.toasts, QStringList{c.toast});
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
    existing.segments = {{"00:01", std::nullopt, "first words"}, {"00:04", 1, "second words"}};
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
    EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecovery(
                               {.keptForNextLaunch = 1, .keptCause = nerova::DiskCause::nameTaken})});
    EXPECT_TRUE(std::filesystem::exists(cut.journal));
    EXPECT_TRUE(std::filesystem::exists(cut.recording));

    std::filesystem::remove(host.dir / "Records");
    LiveSession next{host.make(), host.context(), host.port};
    EXPECT_EQ(recover(next, host), 1);
    ASSERT_EQ(host.store.loadAll().size(), 1);
    EXPECT_EQ(host.store.loadAll().front().segments.size(), 2);
    EXPECT_TRUE(host.store.loadAll().front().audioFile);
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
}

// A session cut short while its recognizer was behind: its journal holds
// the first of the fixture's four spoken sentences, its recording all four.
CutShort leaveSpokenSession(const Host& host)
{
    CutShort cut;
    const auto folder = host.sessionsFolder();
    const auto sentences = spokenSentences();
    {
        SessionJournal journal(folder, {cut.id, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), "System speech",
                                        systemRecognizerID});
        journal.appendSegment({QUuid::createUuid(), "00:00", std::nullopt, QString::fromStdString(sentences[0].text)},
                              1, (sentences[0].end + sentences[1].start) / 2);
    }
    cut.journal = sessionJournalPath(folder, cut.id);
    cut.recording = sessionRecordingPath(folder, cut.id);
    EXPECT_TRUE(journalOnceDone(cut.journal, [](const SessionJournalContents& c) { return c.segments.size() == 1; }));
    writeRecording(cut.recording, decodedAudio(sentencesAudio()), false);
    return cut;
}

// The host of a launch whose recovery transcribes with `recognizer` (none:
// the session's model cannot run).
LiveSessionHost launchWith(Host& host, Recognizer recognizer)
{
    LiveSessionHost h = host.make();
    h.recoveryRecognizer = [recognizer](const QString&, std::function<void(Recognizer, TrialVerdict)> answer) {
        answer(recognizer, recognizer ? TrialVerdict::sound : TrialVerdict::damaged);
    };
    return h;
}

// Recognizers that fail on the rest of a recovered session's audio.
struct FailingRecognizer {
    const char* name;
    std::function<Recognizer(const Host&)> make;
};

std::vector<FailingRecognizer> failingRecognizers()
{
    const auto tinyWhisper = fixturesDir() / "whisper" / "tiny-en";
    return {{"Whisper's watchdog fires, as on a busy machine",
             [tinyWhisper](const Host&) -> Recognizer {
                 nerova::WhisperTuning hurried;
                 hurried.threads = 1;
                 hurried.watchdog = std::chrono::milliseconds(1);
                 return std::make_shared<nerova::WhisperStreamBackend>(tinyWhisper, "en", std::nullopt, hurried);
             }},
            {"the model file is damaged",
             [tinyWhisper](const Host& host) -> Recognizer {
                 const auto broken = host.dir / "broken-model";
                 std::filesystem::create_directories(broken);
                 const std::string bytes = readBytes(tinyWhisper / "ggml-tiny-test.bin");
                 writeBytes(broken / "ggml-tiny-test.bin", bytes.substr(0, bytes.size() / 3));
                 nerova::WhisperTuning tuning;
                 tuning.threads = 1;
                 return std::make_shared<nerova::WhisperStreamBackend>(broken, "en", std::nullopt, tuning);
             }},
            {"the model cannot run", [](const Host&) -> Recognizer { return nullptr; }}};
}

std::vector<std::string> textsOf(const TranscriptRecord& record)
{
    std::vector<std::string> texts;
    for (const auto& segment : record.segments)
        texts.push_back(segment.text.toStdString());
    return texts;
}

TEST(SessionRecovery, ARecoveryWhoseTranscriptionFailsKeepsTheSessionForALaunchThatFinishesTheText)
{
    std::vector<std::string> spoken;
    for (const auto& sentence : spokenSentences())
        spoken.push_back(sentence.text);
    ASSERT_EQ(spoken.size(), 4u);
    for (const FailingRecognizer& failing : failingRecognizers()) {
        SCOPED_TRACE(failing.name);
        Host host;
        const CutShort cut = leaveSpokenSession(host);
        {
            LiveSession launch{launchWith(host, failing.make(host)), host.context(), host.port};
            EXPECT_EQ(recover(launch, host), 0);
        }
        EXPECT_TRUE(host.records.isEmpty());
        EXPECT_TRUE(host.store.loadAll().empty()) << "nothing saved with part of the text";
        EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecovery({.keptForNextLaunch = 1})})
            << "the session waits for the next launch, and the user is told";
        host.toasts.clear();
        EXPECT_TRUE(std::filesystem::exists(cut.journal));
        EXPECT_TRUE(std::filesystem::exists(cut.recording));

        LiveSession next{launchWith(host, grammarRecognizer()), host.context(), host.port};
        EXPECT_EQ(recover(next, host), 1);
        ASSERT_EQ(host.records.size(), 1);
        EXPECT_EQ(textsOf(host.records.front()), spoken) << "the text the first launch could not finish";
        EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecovery({.recovered = 1})});
        EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
    }
}

// What counts as one of a session's recovery attempts: a recognizer that
// fails, or a model that failed its trial. A trial that ran out of time (a
// busy machine takes a sound model for longer than its limit), a quit while
// the rest is transcribed, and a program that ends before the transcription
// could stop count nothing: the session waits for the next launch as it was.
TEST(SessionRecovery, OnlyAFailureCountsAsAnAttempt)
{
    namespace fs = std::filesystem;
    const L10n& en = L10n::of(UILanguage::en);
    enum class End { recovered, quit, programEnds };
    struct Case {
        const char* name;
        std::function<Recognizer(const Host&)> recognizer; // none: the model gives none
        TrialVerdict verdict;
        End end;
        const char* attemptsAfter; // the count's file; nullptr: none
        QStringList toasts;
    };
    const QStringList kept{en.toastRecovery({.keptForNextLaunch = 1})};
    const QStringList putOff{en.toastRecovery({.putOffBusy = 1, .retryMinutes = 5})};
    auto held = [](const Host&) -> Recognizer {
        return std::make_shared<ScriptedBackend>("", ScriptedBackend::Script{.loading = std::make_shared<Hold>()});
    };
    const Case cases[] = {
        {"the recognizer fails", failingRecognizers().front().make, TrialVerdict::sound, End::recovered, "1\n", kept},
        {"the model failed its trial", {}, TrialVerdict::damaged, End::recovered, "1\n", kept},
        {"the model's trial ran out of time", {}, TrialVerdict::undecided, End::recovered, nullptr, putOff},
        {"a quit while the rest is transcribed", held, TrialVerdict::sound, End::quit, nullptr, {}},
        {"the program ends before the transcription stops", held, TrialVerdict::sound, End::programEnds, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const CutShort cut = leaveSpokenSession(host);
        const fs::path attempts = recoveryAttemptsPath(cut.journal);
        LiveSessionHost h = host.make();
        const Recognizer recognizer = c.recognizer ? c.recognizer(host) : Recognizer();
        h.recoveryRecognizer = [&](const QString&, std::function<void(Recognizer, TrialVerdict)> answer) {
            answer(recognizer, c.verdict);
        };
        LiveSession launch{std::move(h), host.context(), host.port};
        switch (c.end) {
        case End::recovered:
            EXPECT_EQ(recover(launch, host), 0);
            break;
        case End::quit:
        case End::programEnds:
            launch.recoverUnfinished(listSessionJournals(host.sessionsFolder()));
            // Counted as the recognizer is given the audio.
            ASSERT_TRUE(waitForWork([&] { return readBytes(attempts) == "1\n"; }));
            if (c.end == End::programEnds)
                EXPECT_EQ(takeBackRecoveryAttemptsUnderWay(), 1);
            EXPECT_TRUE(launch.settleBeforeQuit(30000));
            break;
        }
        EXPECT_EQ(takeBackRecoveryAttemptsUnderWay(), 0) << "an attempt was left under way";
        if (c.attemptsAfter)
            EXPECT_EQ(readBytes(attempts), c.attemptsAfter);
        else
            EXPECT_FALSE(fs::exists(attempts)) << "counted: " << readBytes(attempts);
        EXPECT_EQ(host.toasts, c.toasts);
        EXPECT_TRUE(host.records.isEmpty());
        EXPECT_TRUE(fs::exists(cut.journal));
        EXPECT_TRUE(fs::exists(cut.recording));
    }
}

// A recovery put off because the model's trial ran out of time (the
// computer was too busy) says so and when it tries again, and does try
// again then, in the same run: once the trial has a verdict, the session
// becomes its record, whole. Put off again, it waits twice as long.
TEST(SessionRecovery, ARecoveryPutOffByABusyComputerSaysWhenItTriesAgainAndDoes)
{
    const L10n& en = L10n::of(UILanguage::en);
    std::vector<std::string> spoken;
    for (const auto& sentence : spokenSentences())
        spoken.push_back(sentence.text);
    Host host;
    const CutShort cut = leaveSpokenSession(host);
    LiveSessionHost h = host.make();
    h.recoveryRetryAfter = std::chrono::milliseconds(0); // as soon as it can
    int trials = 0;
    const Recognizer sound = grammarRecognizer();
    // Busy at the first two trials, then it has time.
    h.recoveryRecognizer = [&](const QString&, std::function<void(Recognizer, TrialVerdict)> answer) {
        if (++trials <= 2)
            answer({}, TrialVerdict::undecided);
        else
            answer(sound, TrialVerdict::sound);
    };
    LiveSession launch{std::move(h), host.context(), host.port};
    std::vector<int> done;
    QObject::connect(&launch, &LiveSession::recoveryDone, [&](int n) { done.push_back(n); });
    launch.recoverUnfinished(listSessionJournals(host.sessionsFolder()));
    ASSERT_TRUE(waitForWork([&] { return done.size() == 3 && launch.pendingWork() == 0; }, 30000)) << done.size();
    EXPECT_EQ(done, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(trials, 3);
    ASSERT_EQ(host.records.size(), 1);
    EXPECT_EQ(textsOf(host.records.front()), spoken) << "the whole text, none of it lost to the wait";
    EXPECT_EQ(host.toasts, (QStringList{en.toastRecovery({.putOffBusy = 1, .retryMinutes = 0}),
                                        en.toastRecovery({.putOffBusy = 1, .retryMinutes = 0}),
                                        en.toastRecovery({.recovered = 1})}));
    EXPECT_TRUE(host.toasts.front().contains(QStringLiteral("too busy"))) << host.toasts.front().toStdString();
    EXPECT_FALSE(std::filesystem::exists(recoveryAttemptsPath(cut.journal))) << "a busy computer is no failed attempt";
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
}

// The words of a put-off recovery: why, and when it is tried again, in both
// languages, alone and beside what else the launch recovered.
TEST(SessionRecovery, APutOffRecoverySaysTheComputerWasBusyAndWhen)
{
    struct Case {
        RecoveryCounts counts;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {{.putOffBusy = 1, .retryMinutes = 5}, "An unfinished live transcript could not be recovered yet: the computer was too busy to check its model in time. Lodra tries again in 5 minutes",
         "一段未完成的实时转录暂未能恢复：电脑太忙，没能及时检查它所用的模型。Lodra 会在 5 分钟后再试"},
        {{.putOffBusy = 2, .retryMinutes = 60}, "2 unfinished live transcripts could not be recovered yet: the computer was too busy to check their model in time. Lodra tries again in an hour",
         "2 段未完成的实时转录暂未能恢复：电脑太忙，没能及时检查它们所用的模型。Lodra 会在 1 小时后再试"},
        {{.recovered = 1, .putOffBusy = 1, .retryMinutes = 10}, "An unfinished live transcript was recovered; one more could not be recovered yet: the computer was too busy to check its model in time. Lodra tries again in 10 minutes",
         "已恢复一段未完成的实时转录；还有 1 段暂未能恢复：电脑太忙，没能及时检查它所用的模型。Lodra 会在 10 分钟后再试"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(L10n::of(UILanguage::en).toastRecovery(c.counts).toStdString(), c.en);
        EXPECT_EQ(L10n::of(UILanguage::zh).toastRecovery(c.counts).toStdString(), c.zh);
    }
}

TEST(SessionRecovery, AfterItsLastAttemptTheRecordKeepsTheTextFoundAndTheRecordingAndTheUserIsTold)
{
    Host host;
    host.saveAudio = false; // the recording is kept all the same: it holds the rest of the text
    const CutShort cut = leaveSpokenSession(host);
    const std::vector<FailingRecognizer> failing = failingRecognizers();
    auto failedLaunch = [&](const FailingRecognizer& recognizer) {
        SCOPED_TRACE(recognizer.name);
        LiveSession launch{launchWith(host, recognizer.make(host)), host.context(), host.port};
        return recover(launch, host);
    };
    for (int attempt = 1; attempt < maxRecoveryAttempts; ++attempt) {
        EXPECT_EQ(failedLaunch(failing[static_cast<std::size_t>(attempt - 1) % failing.size()]), 0);
        EXPECT_TRUE(host.records.isEmpty());
        EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecovery({.keptForNextLaunch = 1})});
        host.toasts.clear();
        ASSERT_TRUE(std::filesystem::exists(cut.journal));

        // A quit while the rest is being transcribed is no failed attempt.
        auto hold = std::make_shared<Hold>();
        LiveSession quitting{launchWith(host, std::make_shared<ScriptedBackend>("", ScriptedBackend::Script{.loading = hold})),
                             host.context(), host.port};
        quitting.recoverUnfinished(listSessionJournals(host.sessionsFolder()));
        // The attempt is counted once the recognizer is given the audio.
        ASSERT_TRUE(waitForWork([&] {
            return readBytes(recoveryAttemptsPath(cut.journal)) == std::to_string(attempt + 1) + "\n";
        }));
        EXPECT_TRUE(quitting.settleBeforeQuit(30000));
        EXPECT_TRUE(host.records.isEmpty());
        EXPECT_TRUE(host.toasts.isEmpty()) << "a quit is no attempt to tell of";
    }
    EXPECT_EQ(failedLaunch(failing.front()), 1);
    ASSERT_EQ(host.records.size(), 1);
    const TranscriptRecord r = host.records.front();
    EXPECT_EQ(textsOf(r), std::vector<std::string>{spokenSentences().front().text}) << "what the journal had";
    ASSERT_TRUE(r.audioFile);
    // All of it but what the cut left unfinished (its last fragment, and
    // the encoder's frames).
    EXPECT_NEAR(static_cast<double>(decodedSamples(host.audioFolder() / r.audioFile->toStdString())),
                static_cast<double>(decodedAudio(sentencesAudio()).size()), 16000.0);
    EXPECT_EQ(host.store.loadAll().size(), 1);
    EXPECT_EQ(host.store.loadAll().front().audioFile, r.audioFile) << "saved with its recording";
    EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecovery({.recovered = 1, .withLoss = 1})});
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{}) << "tried no more";
}

TEST(SessionRecovery, ARecordingNotWrittenAfterTheLastAttemptIsAttachedByTheNextLaunchWhateverTheSetting)
{
    Host host;
    host.saveAudio = false;
    const CutShort cut = leaveSpokenSession(host);
    // The launches before have given up on the rest of the text.
    writeBytes(recoveryAttemptsPath(cut.journal), std::to_string(maxRecoveryAttempts - 1) + "\n");
    // The recordings folder cannot be written: a link to nowhere in its
    // place (a file there would stand for a recording of the session's id,
    // and the record would take another).
    std::filesystem::create_directory_symlink(host.dir / "nowhere", host.audioFolder());
    {
        LiveSession last{launchWith(host, failingRecognizers().back().make(host)), host.context(), host.port};
        recover(last, host);
    }
    ASSERT_EQ(host.records.size(), 1);
    const QUuid id = host.records.front().id;
    EXPECT_EQ(id, cut.id);
    EXPECT_EQ(textsOf(host.records.front()), std::vector<std::string>{spokenSentences().front().text});
    EXPECT_FALSE(host.records.front().audioFile);
    EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecovery(
                               {.recovered = 1, .withLoss = 1, .recordingsWaiting = 1, .recordingsCause = nerova::DiskCause::other})})
        << "the recording waits for the next launch, and the user is told";
    EXPECT_TRUE(std::filesystem::exists(cut.journal)) << "removed with the only copy of the rest of the text";
    EXPECT_TRUE(std::filesystem::exists(cut.recording)) << "removed with the only copy of the rest of the text";

    std::filesystem::remove(host.audioFolder());
    LiveSession next{host.make(), host.context(), host.port};
    recover(next, host);
    ASSERT_EQ(host.records.size(), 1) << "the record is not made twice";
    const auto kept = host.recordById(id);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->audioFile) << "the recording is attached though keeping recordings is off";
    EXPECT_NEAR(static_cast<double>(decodedSamples(host.audioFolder() / kept->audioFile->toStdString())),
                static_cast<double>(decodedAudio(sentencesAudio()).size()), 16000.0);
    ASSERT_EQ(host.store.loadAll().size(), 1);
    EXPECT_EQ(host.store.loadAll().front().audioFile, kept->audioFile) << "saved with its recording";
    EXPECT_EQ(textsOf(host.store.loadAll().front()), std::vector<std::string>{spokenSentences().front().text});
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
}

TEST(SessionRecovery, TheToastSaysWhatBecameOfTheSessionsAndCountsThemInBothLanguages)
{
    namespace fs = std::filesystem;
    // What a launch finds, and what stands in its way.
    struct Found {
        int whole = 0;         // sessions whose text the journal holds whole
        int restFails = 0;     // sessions whose rest of the text fails to transcribe, attempts left
        int lastAttempt = 0;   // the same at their last attempt
        enum { room, fullDisk, unwritableRecordings } recordings = room;
        bool recordsFull = false; // the records' disk has no room
    };
    struct Case {
        const char* name;
        Found found;
        int recovered;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {"one recovered", {.whole = 1}, 1, "An unfinished live transcript was recovered", "已恢复一段未完成的实时转录"},
        {"two recovered", {.whole = 2}, 2, "2 unfinished live transcripts were recovered", "已恢复 2 段未完成的实时转录"},
        {"one kept for another try", {.restFails = 1}, 0,
         "An unfinished live transcript could not be recovered yet — it is kept and tried again at the next launch",
         "一段未完成的实时转录暂未能恢复，已保留，下次启动时再试"},
        {"two kept for another try", {.restFails = 2}, 0,
         "2 unfinished live transcripts could not be recovered yet — they are kept and tried again at the next launch",
         "2 段未完成的实时转录暂未能恢复，已保留，下次启动时再试"},
        {"two recovered, one kept", {.whole = 2, .restFails = 1}, 2,
         "2 unfinished live transcripts were recovered; one more could not be recovered yet — it is kept and tried "
         "again at the next launch",
         "已恢复 2 段未完成的实时转录；另有 1 段暂未能恢复，已保留，下次启动时再试"},
        {"part of the text lost", {.lastAttempt = 1}, 1,
         "An unfinished live transcript was recovered, but part of its text could not be — its recording is kept",
         "已恢复一段未完成的实时转录，但部分文字未能恢复，录音已保留"},
        {"part of the text of one of two lost", {.whole = 1, .lastAttempt = 1}, 2,
         "2 unfinished live transcripts were recovered; part of the text of one of them could not be recovered — its "
         "recording is kept",
         "已恢复 2 段未完成的实时转录，其中 1 段的部分文字未能恢复，录音已保留"},
        {"the recording waits: the disk is full", {.whole = 1, .recordings = Found::fullDisk}, 1,
         "An unfinished live transcript was recovered; its recording could not be saved yet (the disk is full) and is "
         "kept for the next launch",
         "已恢复一段未完成的实时转录；录音暂未能保存（磁盘已满），已留待下次启动时补存"},
        {"two recordings wait: the disk is full", {.whole = 2, .recordings = Found::fullDisk}, 2,
         "2 unfinished live transcripts were recovered; the recordings of 2 of them could not be saved yet (the disk "
         "is full) and are kept for the next launch",
         "已恢复 2 段未完成的实时转录；其中 2 段的录音暂未能保存（磁盘已满），已留待下次启动时补存"},
        {"the recording waits: its folder cannot be written", {.whole = 1, .recordings = Found::unwritableRecordings}, 1,
         "An unfinished live transcript was recovered; its recording could not be saved yet (the disk did not take "
         "the write) and is kept for the next launch",
         "已恢复一段未完成的实时转录；录音暂未能保存（磁盘没有接受写入），已留待下次启动时补存"},
        {"kept: the disk has no room for its record", {.whole = 1, .recordsFull = true}, 0,
         "An unfinished live transcript could not be recovered yet (the disk is full) — it is kept and tried again at "
         "the next launch",
         "一段未完成的实时转录暂未能恢复（磁盘已满），已保留，下次启动时再试"},
    };
    for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (language == UILanguage::zh ? " (zh)" : " (en)"));
            Host host(language);
            std::vector<CutShort> sessions;
            for (int i = 0; i < c.found.whole; ++i)
                sessions.push_back(leaveSession(host, 16000 * 3));
            for (int i = 0; i < c.found.restFails + c.found.lastAttempt; ++i) {
                sessions.push_back(leaveSpokenSession(host));
                if (i >= c.found.restFails)
                    writeBytes(recoveryAttemptsPath(sessions.back().journal), std::to_string(maxRecoveryAttempts - 1) + "\n");
            }
            std::optional<FullDisk> recordsDisk;
            if (c.found.recordsFull) {
                recordsDisk.emplace(host.dir / "Records");
                LODRA_REQUIRE(recordsDisk->mounted(), "root, for a small file system of the test's own (tmpfs)");
                recordsDisk->fill();
            }
            std::optional<FullDisk> full;
            if (c.found.recordings == Found::fullDisk) {
                full.emplace(host.audioFolder());
                LODRA_REQUIRE(full->mounted(), "root, for a small file system of the test's own (tmpfs)");
                full->fill();
            } else if (c.found.recordings == Found::unwritableRecordings) {
                fs::create_directory_symlink(host.dir / "nowhere", host.audioFolder());
            }
            {
                LiveSession launch{launchWith(host, failingRecognizers().back().make(host)), host.context(), host.port};
                EXPECT_EQ(recover(launch, host), c.recovered);
            }
            const QString expected = QString::fromUtf8(language == UILanguage::zh ? c.chinese : c.english);
            EXPECT_EQ(host.toasts, QStringList{expected}) << "one toast, once every session's outcome is known";
            EXPECT_EQ(host.records.size(), c.recovered);
            if (c.found.recordings == Found::room)
                continue;
            // With room again, the next launch attaches the recordings, and
            // has nothing more to tell.
            if (full)
                full->makeRoom();
            else
                fs::remove(host.audioFolder());
            host.toasts.clear();
            {
                LiveSession next{host.make(), host.context(), host.port};
                recover(next, host);
            }
            for (const auto& record : host.records)
                EXPECT_TRUE(record.audioFile) << "its recording is attached at the next launch";
            EXPECT_TRUE(host.toasts.isEmpty());
            EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
        }
    }
}

TEST(SessionRecovery, ADamagedCountOfAttemptsStartsTheCountingAgainAndAFolderInItsPlaceGoes)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path& attempts)> leave; // what stands at the count's name
        bool transcribes;  // the launch's recognizer finishes the text
        int countAfter;    // 0: the session became a record and its files went
    };
    const std::string last = std::to_string(maxRecoveryAttempts - 1) + "\n";
    const Case cases[] = {
        {"a count far past the limit", [](const fs::path& a) { writeBytes(a, "999\n"); }, false, 1},
        {"a count one past the limit",
         [](const fs::path& a) { writeBytes(a, std::to_string(maxRecoveryAttempts + 1) + "\n"); }, false, 1},
        {"garbage", [](const fs::path& a) { writeBytes(a, "garbage"); }, false, 1},
        {"an empty folder", [](const fs::path& a) { fs::create_directory(a); }, false, 1},
        {"a folder holding files, a folder and a link out",
         [](const fs::path& a) {
             fs::create_directories(a / "deeper" / "still");
             writeBytes(a / "inside", "x");
             writeBytes(a / "deeper" / "still" / "inside", "x");
             fs::create_directories(a.parent_path().parent_path() / "outside");
             writeBytes(a.parent_path().parent_path() / "outside" / "canary", "x");
             fs::create_directory_symlink(a.parent_path().parent_path() / "outside", a / "deeper" / "out");
         },
         false, 1},
        {"a folder, and the text is finished", [](const fs::path& a) { fs::create_directories(a / "deeper"); }, true, 0},
        {"the count before the last attempt", [last](const fs::path& a) { writeBytes(a, last); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const CutShort cut = leaveSpokenSession(host);
        const fs::path attempts = recoveryAttemptsPath(cut.journal);
        c.leave(attempts);
        const Recognizer recognizer = c.transcribes ? grammarRecognizer() : failingRecognizers().back().make(host);
        {
            LiveSession launch{launchWith(host, recognizer), host.context(), host.port};
            EXPECT_EQ(recover(launch, host), c.countAfter == 0 ? 1 : 0);
        }
        if (fs::exists(host.dir / "outside"))
            EXPECT_TRUE(fs::exists(host.dir / "outside" / "canary")) << "a link out was followed";
        if (c.countAfter == 0) {
            EXPECT_EQ(host.records.size(), 1);
            EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{}) << "nothing of the session stays";
            continue;
        }
        EXPECT_TRUE(host.records.isEmpty()) << "given up at the first failure";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(attempts))) << "the stray folder stays";
        EXPECT_EQ(readBytes(attempts), std::to_string(c.countAfter) + "\n");
        EXPECT_TRUE(fs::exists(cut.journal));
        EXPECT_TRUE(fs::exists(cut.recording));
    }
}

TEST(SessionRecovery, ARecordingOfTheSessionsNameThatItsRecordDoesNotNameIsLeftAsItIs)
{
    Host host;
    // A header-only journal and its recording, of the id of a live record
    // that has no recording, while the recordings folder holds a file of
    // that id's name.
    const QUuid id = QUuid::createUuid();
    {
        SessionJournal journal(host.sessionsFolder(), {id, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), "m"});
    }
    ASSERT_TRUE(journalOnceDone(sessionJournalPath(host.sessionsFolder(), id),
                                [](const SessionJournalContents&) { return true; }));
    const std::vector<float> sessionAudio(16000 * 4, 0.1F);
    writeRecording(sessionRecordingPath(host.sessionsFolder(), id), sessionAudio, false);
    TranscriptRecord record;
    record.id = id;
    record.title = "kept";
    record.date = QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
    record.duration = 4;
    record.origin = RecordOrigin::live;
    record.segments = {{"00:01", std::nullopt, "words"}};
    ASSERT_FALSE(host.store.save(record));
    host.records.prepend(record);
    std::filesystem::create_directories(host.audioFolder());
    const auto orphan = host.audioFolder() / recordingAudioName(id).toStdString();
    writeRecording(orphan, std::vector<float>(16000 * 2, 0.3F));
    const std::string orphanBytes = readBytes(orphan);

    LiveSession session{host.make(), host.context(), host.port};
    recover(session, host);
    EXPECT_TRUE(readBytes(orphan) == orphanBytes) << "a recording recovery did not write was written over";
    const auto kept = host.recordById(id);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->audioFile);
    EXPECT_NE(*kept->audioFile, recordingAudioName(id));
    EXPECT_NEAR(static_cast<double>(decodedSamples(host.audioFolder() / kept->audioFile->toStdString())),
                static_cast<double>(sessionAudio.size()), 8000.0 + 1024.0)
        << "the record has the session's own audio";
    EXPECT_EQ(host.store.loadAll().front().audioFile, kept->audioFile);
    EXPECT_EQ(filesIn(host.sessionsFolder()), std::vector<std::string>{});
}

// The sessions folder as anyone could have left it: what the next launch
// makes of it, and what it leaves alone.
TEST(SessionRecovery, HostileSessionsFoldersChangeNothingOutsideAndOverwriteNothing)
{
    struct Outcome {
        int recovered = 1;
        bool audio = false;
        bool sameId = true;
        const char* asideIn = ""; // the folder the journal was set aside in
    };
    struct Case {
        const char* name;
        // Changes what leaveSession left; `outside` is a folder beside the
        // data folder, holding "secret.m4a", a recording nothing may read.
        std::function<void(Host&, const CutShort&, const std::filesystem::path& outside)> make;
        Outcome expected;
    };
    namespace fs = std::filesystem;
    const auto damage = [](const CutShort& cut) { std::ofstream(cut.journal, std::ios::app) << "garbage\n{}\n"; };
    const Case cases[] = {
        {"the id is taken by a record file the list skipped",
         [](Host& host, const CutShort& cut, const fs::path&) {
             fs::create_directories(host.dir / "Records");
             writeBytes(host.dir / "Records" / (uuidText(cut.id) + ".json"),
                        R"({"id":")" + uuidText(cut.id) + R"(","title":"\ud800","date":"2026-01-01T00:00:00Z",)"
                            + R"("duration":1,"modelName":"m","segments":[]})" + std::string(22000, ' '));
         },
         {.audio = true, .sameId = false}},
        {"the id is taken by a listed record that is not the session's",
         [](Host& host, const CutShort& cut, const fs::path&) {
             TranscriptRecord other;
             other.id = cut.id;
             other.title = "another record";
             other.date = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
             other.origin = RecordOrigin::file;
             other.segments = {{"00:00", std::nullopt, "other words"}};
             ASSERT_FALSE(host.store.save(other));
             host.records.prepend(other);
         },
         {.audio = true, .sameId = false}},
        {"the id is taken by a recording in the recordings folder",
         [](Host& host, const CutShort& cut, const fs::path&) {
             fs::create_directories(host.audioFolder());
             writeBytes(host.audioFolder() / (uuidText(cut.id) + ".m4a"), "someone's audio");
         },
         {.audio = true, .sameId = false}},
        {"a playlist in place of the recording",
         [](Host&, const CutShort& cut, const fs::path& outside) {
             fs::remove(cut.recording);
             writeBytes(cut.recording, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:4.0,\n../../outside/secret.m4a\n"
                                       "#EXTINF:4.0,\nfile:" + (outside / "secret.m4a").string() + "\n#EXT-X-ENDLIST\n");
         },
         {}},
        {"a link in place of the recording",
         [](Host&, const CutShort& cut, const fs::path& outside) {
             fs::remove(cut.recording);
             fs::create_symlink(outside / "secret.m4a", cut.recording);
         },
         {}},
        {"a valid index followed by garbage in place of the recording",
         [](Host&, const CutShort& cut, const fs::path&) { writeIndexThenGarbage(cut.recording); }, {}},
        {"a link in place of the journal",
         [](Host&, const CutShort& cut, const fs::path& outside) {
             fs::rename(cut.journal, outside / "journal");
             fs::create_symlink(outside / "journal", cut.journal);
         },
         {.recovered = 0, .asideIn = "Unreadable"}},
        {"a damaged journal while Unreadable is a link to a folder elsewhere",
         [&](Host& host, const CutShort& cut, const fs::path& outside) {
             damage(cut);
             fs::create_directories(outside / "aside");
             fs::create_directory_symlink(outside / "aside", host.sessionsFolder() / "Unreadable");
         },
         {.recovered = 0, .asideIn = "Unreadable-2"}},
        {"a damaged journal while Unreadable is a file",
         [&](Host& host, const CutShort& cut, const fs::path&) {
             damage(cut);
             writeBytes(host.sessionsFolder() / "Unreadable", "a file");
         },
         {.recovered = 0, .asideIn = "Unreadable-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const fs::path outside = host.dir / "outside";
        fs::create_directories(outside);
        writeRecording(outside / "secret.m4a", std::vector<float>(16000 * 3, 0.2F));
        const CutShort cut = leaveSession(host, 16000 * 2);
        c.make(host, cut, outside);
        std::map<fs::path, std::string> before;
        for (const fs::path folder : {host.dir / "Records", host.audioFolder(), outside})
            for (const auto& file : filesIn(folder))
                if (fs::is_regular_file(fs::symlink_status(folder / file)))
                    before[folder / file] = readBytes(folder / file);
        const std::vector<TranscriptRecord> listedBefore(host.records.begin(), host.records.end());
        OpenWatch secret(outside / "secret.m4a");

        LiveSession session{host.make(), host.context(), host.port};
        EXPECT_EQ(recover(session, host), c.expected.recovered);

        EXPECT_FALSE(secret.touched()) << "a file outside the sessions folder was read";
        for (const auto& [file, bytes] : before)
            EXPECT_EQ(readBytes(file), bytes) << file << " was changed";
        for (const auto& listed : listedBefore)
            EXPECT_EQ(host.recordById(listed.id), listed) << "a listed record was changed";
        EXPECT_TRUE(filesIn(outside / "aside").empty()) << "something was moved outside the sessions folder";
        const auto recovered = std::find_if(host.records.begin(), host.records.end(), [&](const TranscriptRecord& r) {
            return r.title.startsWith("Live transcript");
        });
        if (c.expected.recovered == 1) {
            ASSERT_NE(recovered, host.records.end());
            EXPECT_EQ(recovered->id == cut.id, c.expected.sameId);
            EXPECT_EQ(recovered->segments.size(), 2);
            EXPECT_EQ(recovered->audioFile.has_value(), c.expected.audio) << "noise or another file became audio";
            EXPECT_EQ(host.store.loadAll().size(), host.records.size()) << "everything listed is saved";
        } else {
            EXPECT_EQ(recovered, host.records.end());
        }
        if (*c.expected.asideIn) {
            EXPECT_EQ(filesIn(host.sessionsFolder() / c.expected.asideIn),
                      (std::vector<std::string>{cut.journal.filename().string(), cut.recording.filename().string()}));
        }
        // Nothing is read again at the next launch.
        EXPECT_TRUE(listSessionJournals(host.sessionsFolder()).empty());
    }
}

TEST(SessionRecovery, ADeepOrHugeJournalIsSetAsideOnceAtABoundedCost)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {{"48 MB of nested arrays", std::string(48 << 20, '[')},
                          {"a 48 MB text", R"({"type":"segment","time":"00:01","text":")" + std::string(48 << 20, 'x')
                                               + R"(","elapsed":1})"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const QUuid id = QUuid::createUuid();
        fs::create_directories(host.sessionsFolder());
        const fs::path journal = sessionJournalPath(host.sessionsFolder(), id);
        std::ofstream(journal, std::ios::binary)
            << R"({"type":"session","version":1,"id":")" << uuidText(id)
            << R"(","started":"2026-03-01T09:00:00Z","modelName":"m"})" << "\n"
            << c.line << "\n";
        LiveSession session{host.make(), host.context(), host.port};
        int recovered = -1;
        const auto growth = peakGrowth([&] { recovered = recover(session, host); });
        EXPECT_EQ(recovered, 0);
        if (growth)
            EXPECT_LT(*growth, 64l << 20) << "memory beyond what a journal line may take";
        EXPECT_EQ(filesIn(host.sessionsFolder() / "Unreadable"), std::vector<std::string>{journal.filename().string()});
        EXPECT_TRUE(listSessionJournals(host.sessionsFolder()).empty()) << "the next launch reads it again";
    }
}

TEST(SessionRecovery, AJournalTooLongForOneRecordBecomesSeveralAndTheUserIsTold)
{
    // 950,000 short segments with speakers: each takes a little more in a
    // record than on its journal line, so the journal fits its limit and
    // one record would not.
    namespace fs = std::filesystem;
    Host host;
    const QUuid id = QUuid::createUuid();
    fs::create_directories(host.sessionsFolder());
    constexpr int segments = 950'000;
    {
        std::ofstream out(sessionJournalPath(host.sessionsFolder(), id), std::ios::binary);
        out << R"({"type":"session","version":1,"id":")" << uuidText(id)
            << R"(","started":"2026-03-01T09:00:00Z","modelName":"m"})" << "\n";
        for (int i = 0; i < segments; ++i)
            out << R"({"type":"segment","time":"00:03","speaker":1,"text":"w","elapsed":3})" << "\n";
    }
    ASSERT_LT(fs::file_size(sessionJournalPath(host.sessionsFolder(), id)), maxJournalBytes);

    LiveSession session{host.make(), host.context(), host.port};
    EXPECT_EQ(recover(session, host, 600'000), 1);
    ASSERT_EQ(host.records.size(), 2);
    EXPECT_EQ(host.toasts, QStringList{L10n::of(UILanguage::en).toastRecovery({.recovered = 1, .mostParts = 2})});
    qsizetype total = 0;
    for (const auto& record : host.records)
        total += record.segments.size();
    EXPECT_EQ(total, segments) << "the whole text is kept";
    EXPECT_EQ(host.store.loadAll().size(), 2);
    EXPECT_TRUE(listSessionJournals(host.sessionsFolder()).empty()) << "never read again";
}

} // namespace
} // namespace lodra::test
