// The bootstrap, the tick, model-library events and the component checks.
#include "store_fixture.h"

#include <QSignalSpy>

using namespace lodra;
using namespace lodra::test;

TEST_F(StoreTest, BootstrapRunsOnceInItsOrder)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    EXPECT_TRUE(log->calls.empty()); // construction starts nothing of this
    s.bootstrap();
    s.bootstrap();
    ASSERT_TRUE(waitUntil([&] { return downloader->requested().size() == 2; }));
    // prewarm, then the dictation monitors (hotkey listener on), then the updater.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"engine.prewarm", "hotkey.start", "updates.start"}));
    EXPECT_EQ(engine->prewarmed.front().modelID, QStringLiteral("apple-speech"));
    EXPECT_EQ(s.dictation()->lastPruneAt(), clock);
    EXPECT_FALSE(s.toaster()->current()); // the bootstrap's component check shows no toast
    ASSERT_TRUE(dictationFake && dictationFake->contextProvider);
    EXPECT_EQ(dictationFake->contextProvider().modelID, QStringLiteral("apple-speech"));

    // The update controller's answer to a check the user started becomes a toast.
    updates->onResult(UpdateController::ManualCheckResult::failed);
    EXPECT_EQ(s.toaster()->current(), L10n::en().updCheckFailed);
    updates->onResult(UpdateController::ManualCheckResult::upToDate);
    EXPECT_EQ(s.toaster()->current(), L10n::en().updUpToDate);
    // A build without an update feed says so, in either language.
    updates->onResult(UpdateController::ManualCheckResult::notSetUp);
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("Updates are not set up in this build"));
    s.preferences()->setLanguage(UILanguage::zh);
    updates->onResult(UpdateController::ManualCheckResult::notSetUp);
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("此版本未设置软件更新"));
}

TEST_F(StoreTest, AHeldBootstrapRunsOnceOnRelease)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.releaseBootstrap(); // not held: nothing to run
    EXPECT_FALSE(s.bootstrapped());

    // Held while the window has not painted: the root view's call waits.
    s.holdBootstrap();
    s.bootstrap();
    EXPECT_FALSE(s.bootstrapped());
    EXPECT_TRUE(log->calls.empty());
    s.releaseBootstrap();
    EXPECT_TRUE(s.bootstrapped());
    EXPECT_EQ(log->calls, (std::vector<std::string>{"engine.prewarm", "hotkey.start", "updates.start"}));

    // A second release (the fallback timer) and later calls change nothing.
    s.releaseBootstrap();
    s.bootstrap();
    EXPECT_EQ(log->calls.size(), 3u);
}

TEST_F(StoreTest, TheProgramsStoreReadsItsRecordsAndBootstrapsOnceReleased)
{
    ASSERT_FALSE(RecordStore(dataRoot() / "Records").save(record("Kept", RecordOrigin::live, clock)));
    adjustOptions = [](AppStoreOptions& o) {
        o.loadRecordsInBackground = true;
        o.holdStartUpUntilShown = true;
    };
    AppStore& s = makeStore();
    s.bootstrap(); // the root view, before the first frame
    EXPECT_FALSE(waitUntil([&] { return s.records()->loaded(); }, 300)) << "read before the window was shown";
    EXPECT_FALSE(s.bootstrapped());

    s.releaseBootstrap(); // the first frame
    WAIT_TRUE(s.records()->loaded());
    EXPECT_EQ(s.records()->count(), 1);
    EXPECT_TRUE(s.bootstrapped());
}

TEST_F(StoreTest, BootstrapWithDiarizationOffAndNoParaformerDownloadsNothing)
{
    writeSettings(R"({"lodra.diarization": false})");
    makeStore().bootstrap();
    QCoreApplication::processEvents();
    EXPECT_TRUE(downloader->requested().empty());
}

TEST_F(StoreTest, TickCountsSecondsOnlyWhileARunningSessionIsNeitherPausedNorStopping)
{
    AppStore& s = makeStore();
    s.tick();
    EXPECT_EQ(s.live()->elapsed(), 0);
    s.live()->setRecording(true);
    s.tick();
    s.tick();
    EXPECT_EQ(s.live()->elapsed(), 2);
    s.live()->setPaused(true);
    s.tick();
    s.live()->setPaused(false);
    s.live()->setStopping(true);
    s.tick();
    EXPECT_EQ(s.live()->elapsed(), 2);
}

TEST_F(StoreTest, TickPrunesOnlyAfterBootstrapAndThenAtMostHourly)
{
    AppStore& s = makeStore();
    s.tick();
    EXPECT_FALSE(s.dictation()->lastPruneAt().isValid()); // the distant past, untouched before bootstrap
    s.bootstrap();
    const QDateTime first = s.dictation()->lastPruneAt();
    clock = clock.addSecs(3600);
    s.tick();
    EXPECT_EQ(s.dictation()->lastPruneAt(), first); // exactly an hour is not more than an hour
    clock = clock.addSecs(1);
    s.tick();
    EXPECT_EQ(s.dictation()->lastPruneAt(), clock);
}

TEST_F(StoreTest, TickWatchesTrustAndTheListenerOnlyWhileDictationIsOn)
{
    writeSettings(R"({"lodra.dictation.enabled": false})");
    AppStore& s = makeStore();
    s.bootstrap();
    trust->checks = 0;
    s.tick();
    EXPECT_EQ(trust->checks, 0);

    s.preferences()->setDictationEnabled(true); // not trusted: prompt, listener stays off
    EXPECT_EQ(log->count("trust.prompt"), 1);
    EXPECT_EQ(s.toaster()->current(), L10n::en().axIssueNoExtensions) << "the reason and the way out are shown";
    EXPECT_FALSE(hotkey->tap);
    trust->trusted = true; // granted while running
    s.tick();
    EXPECT_TRUE(s.dictation()->axTrusted());
    EXPECT_TRUE(hotkey->tap);

    hotkey->tapEnabled = false; // switched off behind our back
    s.tick();
    EXPECT_TRUE(hotkey->tapEnabled);
    EXPECT_EQ(log->count("hotkey.enableTap"), 1);
}

TEST_F(StoreTest, DictationOffStopsTheListenerAndCancelsWhateverTheTrust)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.bootstrap();
    ASSERT_TRUE(hotkey->tap);
    s.preferences()->setDictationEnabled(false);
    EXPECT_FALSE(hotkey->tap);
    EXPECT_EQ(log->count("dictation.cancel"), 1);
    EXPECT_EQ(log->count("trust.prompt"), 0);
}

TEST_F(StoreTest, HotkeyTriggerTogglesDictationUnlessALiveSessionRuns)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.bootstrap();
    hotkey->trigger();
    EXPECT_EQ(log->count("dictation.toggle"), 1);
    s.live()->setRecording(true);
    hotkey->trigger();
    EXPECT_EQ(log->count("dictation.toggle"), 1);
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastDictBusy);
}

TEST_F(StoreTest, ModelEventsBecomeToastsWithTheCatalogName)
{
    AppStore& s = makeStore();
    s.models()->handleLibraryEvent(nerova::ModelLibraryEvent::downloadCancelled("sensevoice-small"));
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("Cancelled SenseVoice Small download"));
    s.models()->handleLibraryEvent(nerova::ModelLibraryEvent::failed(
        "base", {nerova::ErrorReason::downloadHttpStatus, {"503", "list org/repo"}, {}}));
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastDownloadFailed(QStringLiteral("OpenAI Whisper Base")));
    EXPECT_FALSE(s.toaster()->current()->contains("503"));
    s.models()->handleLibraryEvent(nerova::ModelLibraryEvent::failed("no-such-model", {nerova::ErrorReason::unknown, {}, "x"}));
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastDownloadFailed(QStringLiteral("no-such-model")));

    const auto toastBefore = s.toaster()->current();
    QSignalSpy states(s.models(), &ModelCenter::modelStatesChanged);
    installModel("openai_whisper-base");
    s.models()->library().refresh();
    s.models()->handleLibraryEvent(nerova::ModelLibraryEvent::stateChanged("base", nerova::ModelInstallState::notInstalled()));
    EXPECT_EQ(states.count(), 1); // states mirrored again
    EXPECT_TRUE(s.models()->installState("base").isInstalled());
    EXPECT_EQ(s.toaster()->current(), toastBefore); // and nothing shown
}

TEST_F(StoreTest, AFinishedDownloadIsAnnouncedAndPrewarmedUnlessRecording)
{
    AppStore& s = makeStore();
    s.models()->downloadModel("sensevoice-small");
    ASSERT_TRUE(waitUntil([&] { return !downloader->requested().empty(); }));
    downloader->release("sensevoice-small");
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState("sensevoice-small").isInstalled(); }));
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("SenseVoice Small model is ready"));
    ASSERT_EQ(engine->prewarmed.size(), 1U);
    EXPECT_EQ(engine->prewarmed[0].modelID, QStringLiteral("sensevoice-small"));
    EXPECT_EQ(engine->prewarmed[0].modelFolder, dataRoot() / "Models" / "sherpa-onnx-sense-voice");
    EXPECT_TRUE(engine->prewarmed[0].smartPunct);

    s.live()->setRecording(true);
    s.models()->downloadModel("paraformer-large");
    ASSERT_TRUE(waitUntil([&] { return downloader->requested().size() == 2; }));
    downloader->release("paraformer-large");
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState("paraformer-large").isInstalled(); }));
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("Paraformer Large model is ready"));
    EXPECT_EQ(engine->prewarmed.size(), 1U);
}

TEST_F(StoreTest, AFailedDownloadShowsTheFailureToast)
{
    AppStore& s = makeStore();
    s.models()->downloadModel("base");
    ASSERT_TRUE(waitUntil([&] { return !downloader->requested().empty(); }));
    downloader->release("base", true);
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState("base").kind() == nerova::ModelInstallState::Kind::failed; }));
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastDownloadFailed(QStringLiteral("OpenAI Whisper Base")));
}

// A change of a setting the disk refuses (as when it is full) is told to the
// user at once, and holds: the next change that reaches the disk saves it.
TEST_F(StoreTest, ASettingTheDiskRefusesIsToldAndSavedWithTheNextChange)
{
    AppStore& s = makeStore();
    const fs::path file = settingsPath().toStdString();
    s.preferences()->setSaveAudio(true);
    fs::remove(file);
    fs::create_directories(file / "in the way"); // the file cannot be replaced
    s.preferences()->setSaveAudio(false);
    // Raised from the event loop, after the change has run its course.
    WAIT_TRUE(s.toaster()->current() == s.strings().settingsNotSaved(nerova::DiskCause::nameTaken));
    EXPECT_FALSE(s.preferences()->saveAudio());
    fs::remove_all(file);
    s.preferences()->setSmartPunct(false);
    EXPECT_EQ(reread().boolValue("lodra.saveAudio"), false);
    EXPECT_EQ(reread().boolValue("lodra.smartPunct"), false);
}

TEST_F(StoreTest, TheOnboardingModelBecomesBothChoicesOnceInstalled)
{
    AppStore& s = makeStore();
    s.models()->setOnboardingChoice(QStringLiteral("paraformer-large"));
    s.models()->downloadModel("paraformer-large");
    ASSERT_TRUE(waitUntil([&] { return !downloader->requested().empty(); }));
    downloader->release("paraformer-large");
    ASSERT_TRUE(waitUntil([&] { return s.models()->liveModelID() == QStringLiteral("paraformer-large"); }));
    EXPECT_EQ(s.models()->fileModelID(), QStringLiteral("paraformer-large"));
    EXPECT_FALSE(s.models()->onboardingChoice());
    EXPECT_EQ(reread().stringValue("lodra.liveModelID"), QStringLiteral("paraformer-large"));
    EXPECT_EQ(reread().stringValue("lodra.fileModelID"), QStringLiteral("paraformer-large"));
    // Paraformer needs the punctuation component: asked for once, with its toast.
    ASSERT_TRUE(waitUntil([&] { return downloader->requested().size() == 2; }));
    EXPECT_EQ(downloader->requested()[1], "punct-ct-transformer");
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastPunctPreparing);
    ASSERT_EQ(engine->prewarmed.size(), 1U);
    EXPECT_EQ(engine->prewarmed[0].modelID, QStringLiteral("paraformer-large"));
}

TEST_F(StoreTest, UninstallingTheChosenModelFallsBackToTheSystemRecognizer)
{
    installModel("openai_whisper-base");
    writeSettings(R"({"lodra.liveModelID": "base", "lodra.fileModelID": "base"})");
    AppStore& s = makeStore();
    ASSERT_EQ(s.models()->liveModelID(), QStringLiteral("base"));
    ASSERT_EQ(s.models()->fileModelID(), QStringLiteral("base"));
    QSignalSpy toasts(s.toaster(), &Toaster::changed);
    s.models()->library().uninstall("base");
    EXPECT_EQ(s.models()->liveModelID(), QStringLiteral("apple-speech"));
    EXPECT_EQ(s.models()->fileModelID(), QStringLiteral("apple-speech"));
    EXPECT_EQ(reread().stringValue("lodra.liveModelID"), QStringLiteral("apple-speech"));
    EXPECT_EQ(reread().stringValue("lodra.fileModelID"), QStringLiteral("apple-speech"));
    EXPECT_EQ(toasts.count(), 1);
    EXPECT_EQ(s.toaster()->current(), QStringLiteral("Removed the OpenAI Whisper Base model"));
}

TEST_F(StoreTest, PunctuationIsFetchedOnlyForParaformerWithSmartPunctuation)
{
    installModel("sherpa-onnx-paraformer-zh");
    writeSettings(R"({"lodra.fileModelID": "paraformer-large"})");
    AppStore& s = makeStore();
    ASSERT_EQ(s.models()->fileModelID(), QStringLiteral("paraformer-large"));
    s.preferences()->setSmartPunct(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(downloader->requested().empty());
    s.preferences()->setSmartPunct(true);
    ASSERT_TRUE(waitUntil([&] { return downloader->requested().size() == 1; }));
    EXPECT_EQ(downloader->requested()[0], "punct-ct-transformer");
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastPunctPreparing);
    // Already downloading: not asked for again.
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState("punct-ct-transformer").isDownloading(); }));
    s.models()->ensurePunctuationModel();
    QCoreApplication::processEvents();
    EXPECT_EQ(downloader->requested().size(), 1U);
}

TEST_F(StoreTest, OneComponentDownloadingOnlyTheOtherIsStarted)
{
    AppStore& s = makeStore();
    s.models()->downloadModel("diar-segmentation");
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState("diar-segmentation").isDownloading(); }));
    s.models()->ensureDiarizationModels(false);
    ASSERT_TRUE(waitUntil([&] { return downloader->requested().size() == 2; }));
    auto requested = downloader->requested(); // each model asked for once
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, (std::vector<std::string>{"diar-embedding", "diar-segmentation"}));
}

TEST_F(StoreTest, LiveEngineContextCarriesFoldersOfInstalledModels)
{
    installModel("sherpa-onnx-sense-voice");
    installModel("sherpa-onnx-punct-ct-transformer-zh-en");
    writeSettings(R"({"lodra.liveModelID": "sensevoice-small", "lodra.language": "zh"})");
    AppStore& s = makeStore();
    LiveEngineContext c = s.models()->liveEngineContext();
    EXPECT_EQ(c.language, UILanguage::zh);
    EXPECT_EQ(c.modelID, QStringLiteral("sensevoice-small"));
    EXPECT_EQ(c.modelFolder, dataRoot() / "Models" / "sherpa-onnx-sense-voice");
    EXPECT_EQ(c.punctuationModel, dataRoot() / "Models" / "sherpa-onnx-punct-ct-transformer-zh-en" / "model.onnx");
    s.preferences()->setSmartPunct(false);
    EXPECT_EQ(s.models()->liveEngineContext().punctuationModel, std::nullopt);
}

TEST_F(StoreTest, OpenedUrlsGoToGoogleFirstThenApple)
{
    struct Google final : GoogleSignInCoordinator {
        std::shared_ptr<CallLog> log;
        void signIn(SignInCompletion) override {}
        void cancel() override {}
        void reopenBrowser() override {}
        bool handleURL(const QUrl& url) override
        {
            log->add("google " + url.toString().toStdString());
            return url.scheme() == QStringLiteral("com.googleusercontent.apps.x");
        }
    };
    struct Apple final : AppleSignInCoordinator {
        std::shared_ptr<CallLog> log;
        void signIn(SignInCompletion) override {}
        void cancelPending() override {}
        void reopenBrowser() override {}
        bool handleCallbackURL(const QUrl& url) override
        {
            log->add("apple " + url.toString().toStdString());
            return true;
        }
    };
    AppStore& s = makeStore();
    // The coordinators are made on first use; swap in recorders through the
    // factories is not possible after construction, so build a second store.
    store.reset();
    AppStoreOptions options;
    options.settings = std::make_shared<JsonFileSettings>(settingsPath());
    options.dataRoot = QString::fromStdString(dataRoot().string());
    options.services.makeGoogleSignIn = [this](const SignInContext&) {
        auto g = std::make_unique<Google>();
        g->log = log;
        return g;
    };
    options.services.makeAppleSignIn = [this](const SignInContext&) {
        auto a = std::make_unique<Apple>();
        a->log = log;
        return a;
    };
    (void)s;
    AppStore routed(std::move(options));
    routed.account()->handleOpenURL(QUrl("com.googleusercontent.apps.x:/oauth?code=1"));
    routed.account()->handleOpenURL(QUrl("lodra://apple-auth?state=s"));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"google com.googleusercontent.apps.x:/oauth?code=1",
                                                    "google lodra://apple-auth?state=s", "apple lodra://apple-auth?state=s"}));
}

TEST_F(StoreTest, PressingTheHotkeyInTheWindowWithoutTrustExplainsOnceAMinute)
{
    AppStore& s = makeStore();
    s.bootstrap();
    const quint32 key = s.preferences()->dictationHotkey().keyCode;
    s.dictation()->handleLocalKey(key + 1); // another key
    EXPECT_FALSE(s.toaster()->current());
    s.dictation()->handleLocalKey(key);
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastAxNeeded);
    EXPECT_EQ(log->count("trust.prompt"), 1);
    clock = clock.addSecs(30);
    s.dictation()->handleLocalKey(key);
    EXPECT_EQ(log->count("trust.prompt"), 1);
    clock = clock.addSecs(31);
    s.dictation()->setHotkeyCapturing(true); // recording a new hotkey: no explanation
    s.dictation()->handleLocalKey(key);
    EXPECT_EQ(log->count("trust.prompt"), 1);
    s.dictation()->setHotkeyCapturing(false);
    s.dictation()->handleLocalKey(key);
    EXPECT_EQ(log->count("trust.prompt"), 2);
}
