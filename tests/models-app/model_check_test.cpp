// Installed models are tried out in a child process (the real `lodra`
// program) before the application loads them: damaged copies of the
// generated models end in a clear "damaged" state while this process goes
// on, and remembered verdicts spare later launches the trial.
#include "tests/app/store_fixture.h"
#include "tests/engines/sherpa_test_support.h"
#include "tests/engines/whisper_fixture.h"

#include "Lodra/models/model_probe_runner.h"

#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>

#include <fstream>

namespace lodra::test {
namespace {

using nerova::test::copyTree;
using nerova::test::onnxFixture;

const char* embeddingFile = "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";

// A whisper fixture with its file type replaced.
void installWhisper(const fs::path& folder, std::int32_t ftype)
{
    fs::create_directories(folder);
    const fs::path file = folder / "ggml-base.bin";
    fs::copy_file(whisperFile(), file);
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(4 + 10 * 4);
    out.write(reinterpret_cast<const char*>(&ftype), sizeof ftype);
}

fs::path writeScript(const fs::path& file, const std::string& body)
{
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

long lineCount(const fs::path& file)
{
    std::ifstream in(file);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
}

class ModelCheckTest : public StoreTest {
protected:
    ModelCheckTest() { probeProgram = QStringLiteral(LODRA_BINARY); }

    fs::path models() const { return dataRoot() / "Models"; }

    // Waits for the verdict of `id`; true when the model may be loaded.
    std::optional<bool> verify(const QString& id)
    {
        std::optional<bool> sound;
        store->models()->verify(id, [&](TrialVerdict v) { sound = v == TrialVerdict::sound; });
        waitUntil([&] { return sound.has_value(); }, 50'000);
        return sound;
    }

    QVariantMap stateOf(const QString& id) const
    {
        return store->models()->statesValue().value(id).toMap();
    }
};

// Each damaged class, installed where a download would put it, is tried out
// by the real program: the store shows it damaged with the checks' reason
// and offers it nowhere. The sound models they came from pass.
TEST_F(ModelCheckTest, DamagedModelsAreShownDamagedAndSoundOnesPass)
{
    struct Case {
        std::string fixture; // under fixtures/onnx; "whisper:<ftype>" for the ggml file
        const char* variant;
        const char* id;
        const char* detail; // nullptr: sound
    };
    const Case cases[] = {
        {"sense-voice", "sherpa-onnx-sense-voice", "sensevoice-small", nullptr},
        {"damaged/sense-voice-vocab-beyond-32-bits", "sherpa-onnx-sense-voice", "sensevoice-small", "vocab_size"},
        {"damaged/sense-voice-token-id-beyond-32-bits", "sherpa-onnx-sense-voice", "sensevoice-small", "tokens.txt"},
        {"damaged/sense-voice-lfr-shift-zero", "sherpa-onnx-sense-voice", "sensevoice-small", "lfr_window_shift"},
        {"paraformer", "sherpa-onnx-paraformer-zh", "paraformer-large", nullptr},
        {"damaged/paraformer-neg-mean-overflows", "sherpa-onnx-paraformer-zh", "paraformer-large", "neg_mean"},
        {"damaged/paraformer-token-id-text", "sherpa-onnx-paraformer-zh", "paraformer-large", "tokens.txt"},
        {"qwen3-asr", "sherpa-onnx-qwen3-asr-0.6b-int8", "qwen3-asr-0.6b", nullptr},
        {"whisper:1", "openai_whisper-base", "base", nullptr},
        {"whisper:4", "openai_whisper-base", "base", "ftype 4"},
        {"punct", "sherpa-onnx-punct-ct-transformer-zh-en", "punct-ct-transformer", nullptr},
        {"damaged/punct-vocab-beyond-32-bits", "sherpa-onnx-punct-ct-transformer-zh-en", "punct-ct-transformer",
         "vocab_size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        store.reset();
        fs::remove_all(dataRoot());
        const fs::path folder = models() / c.variant;
        if (c.fixture.starts_with("whisper:"))
            installWhisper(folder, std::stoi(c.fixture.substr(8)));
        else
            copyTree(onnxFixture(c.fixture), folder);
        makeStore();
        const QString id = QString::fromLatin1(c.id);
        ASSERT_TRUE(store->models()->installState(id).isInstalled());
        EXPECT_EQ(verify(id), c.detail == nullptr);
        const QVariantMap state = stateOf(id);
        if (c.detail) {
            EXPECT_EQ(store->models()->check(id), ModelCheck::damaged);
            EXPECT_EQ(state.value("kind").toString(), QStringLiteral("damaged"));
            EXPECT_TRUE(state.value("message").toString().contains(QString::fromLatin1(c.detail)))
                << state.value("message").toString().toStdString();
            EXPECT_FALSE(store->models()->readyModelOptionIds().contains(id));
        } else {
            EXPECT_EQ(store->models()->check(id), ModelCheck::sound);
            EXPECT_EQ(state.value("kind").toString(), QStringLiteral("installed"));
        }
    }
}

// Start pressed while the live model is still being tried out (the first
// launch): the session starts with the verdict, on that model, instead of
// ending at once as if the model were not installed.
TEST_F(ModelCheckTest, StartWaitsForTheLiveModelsTrial)
{
    installWhisper(models() / "openai_whisper-base", 1);
    writeSettings(R"({"lodra.liveModelID": "base", "lodra.onboarding.done": true})");
    makeStore();
    ASSERT_EQ(store->models()->liveModelID(), QStringLiteral("base"));
    store->models()->verify(QStringLiteral("base"), {}); // as the bootstrap's warm-up does
    ASSERT_EQ(store->models()->check(QStringLiteral("base")), ModelCheck::checking);

    store->live()->toggleRecording();
    EXPECT_FALSE(store->live()->recording());
    EXPECT_TRUE(engine->started.empty());
    EXPECT_EQ(store->toaster()->text(), store->strings().toastModelChecking);
    store->live()->toggleRecording(); // pressed again: still one start to come
    ASSERT_TRUE(waitUntil([&] { return store->live()->recording(); }, 50'000));
    ASSERT_EQ(engine->started.size(), 1u);
    EXPECT_TRUE(engine->started.front().modelFolder) << "started on the model, now that it passed";
}

// The diarization pair is tried out together: a damaged segmentation model
// marks both components damaged.
TEST_F(ModelCheckTest, TheDiarizationPairIsTriedOutTogether)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        store.reset();
        fs::remove_all(dataRoot());
        copyTree(onnxFixture(damaged ? "damaged/segmentation-window-huge" : "diar-segmentation"),
                 models() / "sherpa-onnx-pyannote-segmentation-3-0");
        copyTree(onnxFixture("diar-embedding"), models() / "speaker-embedding-eres2net");
        makeStore();
        EXPECT_EQ(verify(QStringLiteral("diar-segmentation")), !damaged);
        const auto expected = damaged ? ModelCheck::damaged : ModelCheck::sound;
        EXPECT_EQ(store->models()->check(QStringLiteral("diar-segmentation")), expected);
        EXPECT_EQ(store->models()->check(QStringLiteral("diar-embedding")), expected);
        if (damaged)
            EXPECT_TRUE(stateOf(QStringLiteral("diar-embedding")).value("message").toString().contains("window_size"));
    }
}

// Models that load and decode a second of audio but then give the
// application nothing, fail on longer input or cannot tell speakers apart:
// the trial runs them as the application will and finds each out. (A
// speaker-separation pair is tried with its sound partner.)
TEST_F(ModelCheckTest, ModelsThatLoadButRunBadlyFailTheirTrial)
{
    struct Case {
        const char* fixture; // under fixtures/onnx/runs-badly
        const char* variant;
        const char* id;
        const char* message;
    };
    const Case cases[] = {
        {"sense-voice-silent", "sherpa-onnx-sense-voice", "sensevoice-small", "gave no result"},
        {"sense-voice-fails-on-long-audio", "sherpa-onnx-sense-voice", "sensevoice-small", "failed to decode"},
        {"paraformer-fails-on-long-audio", "sherpa-onnx-paraformer-zh", "paraformer-large", "failed to decode"},
        {"qwen3-asr-no-audio-frames", "sherpa-onnx-qwen3-asr-0.6b-int8", "qwen3-asr-0.6b", "no token"},
        {"punct-short-table", "sherpa-onnx-punct-ct-transformer-zh-en", "punct-ct-transformer", "failed to decode"},
        {"embedding-same-print", "speaker-embedding-eres2net", "diar-segmentation", "same voiceprint"},
        {"embedding-fails-on-long-speech", "speaker-embedding-eres2net", "diar-segmentation", "failed to decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        store.reset();
        fs::remove_all(dataRoot());
        copyTree(onnxFixture(std::string("runs-badly/") + c.fixture), models() / c.variant);
        if (std::string(c.id) == "diar-segmentation")
            copyTree(onnxFixture("diar-segmentation"), models() / "sherpa-onnx-pyannote-segmentation-3-0");
        makeStore();
        store->preferences()->setLanguage(UILanguage::en);
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(verify(id), false);
        EXPECT_EQ(store->models()->check(id), ModelCheck::damaged);
        EXPECT_TRUE(stateOf(id).value("message").toString().contains(QString::fromLatin1(c.message)))
            << stateOf(id).value("message").toString().toStdString();
    }
}

// A trial process that dies marks the model damaged; the live model is then
// never prewarmed in this process. A good model is prewarmed once its trial
// passed. (A trial that hangs runs out of time: see below.)
TEST_F(ModelCheckTest, ATrialThatCrashesKeepsTheModelOutOfTheApp)
{
    copyTree(onnxFixture("sense-voice"), models() / "sherpa-onnx-sense-voice");
    writeSettings(R"({"lodra.liveModelID": "sensevoice-small"})");
    struct Case {
        const char* name;
        std::string script; // empty: the real program
        const char* message;
    };
    const Case cases[] = {
        {"segfault", "kill -SEGV $$", "signal"},
        {"abort", "kill -ABRT $$", "signal"},
        {"exit without a reason", "echo 'terminate called' >&2; exit 134", "exit status 134: terminate called"},
        {"not started", "", "Could not start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        fs::remove(models() / "model-checks.json");
        probeProgram = std::string(c.name) == "not started"
                           ? QString::fromStdString((dir / "no-such-program").string())
                           : QString::fromStdString(writeScript(dir / "probe.sh", c.script).string());
        probeTimeout = std::chrono::milliseconds(20'000);
        makeStore();
        store->preferences()->setLanguage(UILanguage::en);
        store->bootstrap();
        ASSERT_TRUE(waitUntil([&] { return store->models()->check("sensevoice-small") == ModelCheck::damaged; },
                              20'000));
        EXPECT_TRUE(stateOf("sensevoice-small").value("message").toString().contains(c.message))
            << stateOf("sensevoice-small").value("message").toString().toStdString();
        EXPECT_EQ(engine->prewarmed.size(), 0U);
        EXPECT_FALSE(store->models()->liveEngineContext().modelFolder.has_value());
    }

    store.reset();
    probeProgram = QStringLiteral(LODRA_BINARY);
    probeTimeout = std::chrono::milliseconds(60'000);
    makeStore();
    store->bootstrap();
    ASSERT_TRUE(waitUntil([&] { return !engine->prewarmed.empty(); }, 50'000));
    EXPECT_EQ(engine->prewarmed.front().modelFolder, models() / "sherpa-onnx-sense-voice");
}

// The messages logged while it lives.
struct LogCapture {
    static inline QStringList* lines = nullptr;
    QStringList captured;
    QtMessageHandler previous;
    LogCapture()
    {
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { lines->append(line); });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

// A trial that runs out of time (a busy machine takes a sound model for
// longer than the limit) says nothing of the model: whatever wanted it
// takes it for neither damaged nor sound, the model is not loaded here,
// nothing is remembered, the log says it timed out, and the next time the
// model is wanted it is tried out again.
TEST_F(ModelCheckTest, ATrialThatRunsOutOfTimeIsNoDamageAndIsTriedAgainWhenNextWanted)
{
    const QString id = QStringLiteral("sensevoice-small");
    const QString name = QStringLiteral("SenseVoice Small");
    const L10n& en = L10n::of(UILanguage::en);
    struct Case {
        const char* name;
        bool installed; // else downloaded by the case
        std::function<void(AppStore&)> want;
        QString toast; // what the user is told; empty: nothing
    };
    const Case cases[] = {
        {"the live model's warm-up at start-up", true, [](AppStore& s) { s.bootstrap(); }, {}},
        {"the start of a session", true, [](AppStore& s) { s.live()->toggleRecording(); },
         en.toastModelCheckTookLong(name)},
        {"the model center's own check", true, [&](AppStore& s) { s.models()->verify(id); }, {}},
        {"a download, once installed", false,
         [this, id](AppStore& s) {
             s.models()->downloadModel(id);
             ASSERT_TRUE(waitUntil([&] { return !downloader->requested().empty(); }));
             downloader->release(id.toStdString());
         },
         en.toastModelCheckTookLong(name)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        fs::remove_all(dataRoot());
        if (c.installed)
            copyTree(onnxFixture("sense-voice"), models() / "sherpa-onnx-sense-voice");
        writeSettings(c.installed ? R"({"lodra.liveModelID": "sensevoice-small", "lodra.language": "en"})"
                                  : R"({"lodra.language": "en"})");
        const fs::path launches = dir / "launches.txt";
        std::ofstream(launches).close();
        probeProgram = QString::fromStdString(
            writeScript(dir / "probe.sh", "echo run >> '" + launches.string() + "'\nexec sleep 30").string());
        probeTimeout = std::chrono::milliseconds(300);
        LogCapture log;
        AppStore& s = makeStore();
        c.want(s);
        ASSERT_TRUE(waitUntil([&] { return lineCount(launches) == 1 && s.models()->check(id) == ModelCheck::unchecked; },
                              20'000));
        if (c.toast.isEmpty())
            EXPECT_NE(s.toaster()->current(), en.toastModelCheckTookLong(name)) << "nobody asked";
        else
            EXPECT_EQ(s.toaster()->current(), c.toast);
        EXPECT_NE(s.toaster()->current(), en.toastModelDamaged(name));
        EXPECT_EQ(stateOf(id).value("kind").toString(), QStringLiteral("installed"));
        EXPECT_FALSE(s.live()->recording());
        EXPECT_TRUE(engine->started.empty());
        EXPECT_TRUE(engine->prewarmed.empty());
        EXPECT_FALSE(s.models()->loadableFolder(id)) << "loaded here without a verdict";
        EXPECT_FALSE(fs::exists(models() / "model-checks.json")) << "a timeout was remembered";
        EXPECT_TRUE(log.captured.filter(QStringLiteral("timed out")).size() == 1) << log.captured.join('\n').toStdString();
        EXPECT_TRUE(log.captured.filter(QStringLiteral("damaged")).isEmpty()) << log.captured.join('\n').toStdString();
        // Wanted again: tried out again.
        std::optional<TrialVerdict> verdict;
        s.models()->verify(id, [&](TrialVerdict v) { verdict = v; });
        ASSERT_TRUE(waitUntil([&] { return verdict.has_value(); }, 20'000));
        EXPECT_EQ(*verdict, TrialVerdict::undecided);
        EXPECT_EQ(lineCount(launches), 2);
    }
}

// A download is announced ready only after its trial run: a damaged one is
// announced damaged, not adopted by onboarding and never prewarmed.
TEST_F(ModelCheckTest, ADamagedDownloadIsNeitherReadyNorAdopted)
{
    AppStore& s = makeStore();
    s.preferences()->setLanguage(UILanguage::en);
    s.models()->setOnboardingChoice(QStringLiteral("sensevoice-small"));
    s.models()->downloadModel("sensevoice-small");
    ASSERT_TRUE(waitUntil([&] { return !downloader->requested().empty(); }));
    downloader->release("sensevoice-small"); // stages a "model.onnx" that is no model
    ASSERT_TRUE(waitUntil([&] { return s.models()->check("sensevoice-small") == ModelCheck::damaged; }, 50'000));
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("The SenseVoice Small model is damaged and was not loaded"));
    EXPECT_EQ(s.models()->liveModelID(), QStringLiteral("apple-speech"));
    EXPECT_EQ(s.models()->fileModelID(), QStringLiteral("apple-speech"));
    EXPECT_TRUE(engine->prewarmed.empty());
    EXPECT_TRUE(stateOf("sensevoice-small").value("message").toString().startsWith(
        "sherpa-onnx recognizer could not be created"));
}

// A verdict is remembered with what tells the files apart (sizes, times,
// inodes): the next launch runs no trial, and a changed file brings the
// trial back.
TEST_F(ModelCheckTest, RememberedVerdictsSpareTheTrialUntilAFileChanges)
{
    const fs::path folder = models() / "sherpa-onnx-sense-voice";
    copyTree(onnxFixture("sense-voice"), folder);
    const fs::path launches = dir / "launches.txt";
    std::ofstream(launches).close();
    probeProgram = QString::fromStdString(
        writeScript(dir / "probe.sh", "echo run >> '" + launches.string() + "'\nexec '" LODRA_BINARY "' \"$@\"").string());
    const QString id = QStringLiteral("sensevoice-small");

    makeStore();
    EXPECT_EQ(verify(id), true);
    EXPECT_EQ(lineCount(launches), 1);
    EXPECT_TRUE(fs::exists(models() / "model-checks.json"));

    store.reset();
    makeStore();
    EXPECT_EQ(store->models()->check(id), ModelCheck::unchecked);
    EXPECT_EQ(verify(id), true);
    EXPECT_EQ(lineCount(launches), 1) << "a remembered verdict ran the trial again";

    // Same size, new time: the file may have been replaced.
    store.reset();
    const auto tokens = folder / "tokens.txt";
    fs::last_write_time(tokens, fs::last_write_time(tokens) + std::chrono::seconds(5));
    makeStore();
    EXPECT_EQ(verify(id), true);
    EXPECT_EQ(lineCount(launches), 2);

    // Replaced by a copy of the same size whose modification time was set
    // back to the old one's: a new file all the same, tried again.
    store.reset();
    {
        const auto size = fs::file_size(tokens);
        const auto time = fs::last_write_time(tokens);
        const fs::path copy = folder / "tokens.txt.new";
        fs::copy_file(tokens, copy);
        fs::last_write_time(copy, time);
        fs::rename(copy, tokens);
        ASSERT_EQ(fs::file_size(tokens), size);
        ASSERT_EQ(fs::last_write_time(tokens), time);
    }
    makeStore();
    EXPECT_EQ(verify(id), true);
    EXPECT_EQ(lineCount(launches), 3) << "a same-size replacement with its old time was not tried again";

    // Damaged now: the remembered sound verdict no longer applies.
    store.reset();
    std::ofstream(tokens, std::ios::app) << "bad x1\n";
    makeStore();
    EXPECT_EQ(verify(id), false);
    EXPECT_EQ(lineCount(launches), 4);
    store.reset();
    makeStore();
    EXPECT_EQ(verify(id), false);
    EXPECT_EQ(lineCount(launches), 4) << "a remembered damage ran the trial again";
}

// The program, here as the child that tries a Whisper model out, has
// whisper.cpp's OpenMP threads wait passively (no spinning at barriers)
// unless its environment says how they wait: libgomp, which reads that once
// when it loads, says what it went by (OMP_DISPLAY_ENV).
TEST(WhisperThreads, WaitPassivelyUnlessTheEnvironmentSaysOtherwise)
{
    struct Case {
        const char* policy; // OMP_WAIT_POLICY given to the program; none: unset
        const char* expected;
        const char* spinCount;
    };
    const Case cases[] = {
        {nullptr, "PASSIVE", "0"},
        {"ACTIVE", "ACTIVE", "30000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy ? c.policy : "unset");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("OMP_WAIT_POLICY"));
        env.remove(QStringLiteral("GOMP_SPINCOUNT"));
        if (c.policy)
            env.insert(QStringLiteral("OMP_WAIT_POLICY"), QString::fromLatin1(c.policy));
        env.insert(QStringLiteral("OMP_DISPLAY_ENV"), QStringLiteral("VERBOSE"));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(LODRA_BINARY),
                    {QString::fromLatin1(modelProbeArgument), QStringLiteral("recognizer"),
                     QString::fromStdString(whisperFolder().string())});
        ASSERT_TRUE(probe.waitForFinished(120'000));
        EXPECT_EQ(probe.exitCode(), 0);
        // The last settings libgomp printed are the ones it runs with (a
        // program that had loaded it too early starts anew).
        const QString said = QString::fromLocal8Bit(probe.readAllStandardError());
        const auto last = [&](const QString& name) {
            const QRegularExpression line(name + QStringLiteral(" = '([^']*)'"));
            QString value;
            for (auto it = line.globalMatch(said); it.hasNext();)
                value = it.next().captured(1);
            return value;
        };
        EXPECT_EQ(last(QStringLiteral("OMP_WAIT_POLICY")), QString::fromLatin1(c.expected)) << said.toStdString();
        EXPECT_EQ(last(QStringLiteral("GOMP_SPINCOUNT")), QString::fromLatin1(c.spinCount));
    }
}

} // namespace
} // namespace lodra::test
