#include "Lodra/app/app_store.h"
#include "Lodra/records/elapsed_time.h"

#include "Lodra/core/app_module.h"
#include "Lodra/core/background.h"
#include "Lodra/live/module_input_monitor.h"
#include "Lodra/live/session_recovery.h"

#include <QDir>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcStore, "lodra.store")

namespace lodra {

namespace keys = settingKeys;

QPointer<AppStore> AppStore::qmlInstance_;

AppStoreOptions AppStoreOptions::forApplication(const QStringList& arguments)
{
    AppStoreOptions options;
    options.settings = std::make_shared<JsonFileSettings>(JsonFileSettings::defaultFilePath());
    options.dataRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Lodra");
    options.documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    options.arguments = arguments;
    options.services = AppServices::forApplication();
    options.loadRecordsInBackground = true;
    options.holdStartUpUntilShown = true;
    return options;
}

AppStore::AppStore(AppStoreOptions options, QObject* parent)
    : QObject(parent)
    , settings_(std::move(options.settings))
    , services_(std::move(options.services))
    , now_(std::move(options.now))
    , dataRoot_(std::move(options.dataRoot))
{
    Q_ASSERT(settings_);
    const AppServices fallback = AppServices::inert();
    auto fill = [](auto& slot, const auto& spare) {
        if (!slot)
            slot = spare;
    };
    fill(services_.makeLiveEngine, fallback.makeLiveEngine);
    fill(services_.makeInputMonitor, fallback.makeInputMonitor);
    fill(services_.makeHotkeyMonitor, fallback.makeHotkeyMonitor);
    fill(services_.makeDictationController, fallback.makeDictationController);
    fill(services_.makeGoogleSignIn, fallback.makeGoogleSignIn);
    fill(services_.makeAppleSignIn, fallback.makeAppleSignIn);
    fill(services_.keychain, fallback.keychain);
    fill(services_.openBrowser, fallback.openBrowser);
    fill(services_.makeUpdateController, fallback.makeUpdateController);
    fill(services_.makeDownloader, fallback.makeDownloader);
    fill(services_.accessibility, fallback.accessibility);
    fill(services_.makeRecoveryRecognizer, fallback.makeRecoveryRecognizer);

    toastDurationMs_ = options.toastDurationMs;
    toaster_ = new Toaster(options.toastDurationMs, options.toastMinimumMs, this);
    QJSEngine::setObjectOwnership(toaster_, QJSEngine::CppOwnership);
    feedback_ = std::make_unique<Feedback>(*toaster_, services_.openSoundSettings);
    // A change that did not reach the disk is not left to a log line.
    // The toast is raised from the event loop: a change of the language is
    // saved before the texts change, and the toast is read in the language
    // now chosen, not in the one being left.
    settings_->onSaveFailed([this](nerova::DiskCause cause) {
        QMetaObject::invokeMethod(
            this, [this, cause] { feedback_->toast(strings().settingsNotSaved(cause)); }, Qt::QueuedConnection);
    });

    texts_ = new UiTexts(UILanguage::en, this);
    QJSEngine::setObjectOwnership(texts_, QJSEngine::CppOwnership);
    // The settings first: the records' labels are made in the stored language.
    preferences_ = new Preferences(
        settings_, *texts_, options.documentsDir,
        [this](const QString& start, FileDialogs::Answer answer) { chooseFolder(start, strings().setChange, std::move(answer)); },
        this);
    QJSEngine::setObjectOwnership(preferences_, QJSEngine::CppOwnership);

    const std::filesystem::path root(dataRoot_.toStdString());
    // Before anything reads or makes a file there.
    refusedFolder_ = refusedDataFolder(root);
    folderNotice_ = new FolderNotice(*texts_, *feedback_, this);
    QJSEngine::setObjectOwnership(folderNotice_, QJSEngine::CppOwnership);
    RecordActionsHost recordHost;
    recordHost.showDetail = [this] {
        if (view_ != AppView::detail)
            previousView_ = view_;
        setView(AppView::detail);
    };
    recordHost.leaveDetail = [this] {
        if (view_ == AppView::detail)
            setView(previousView_);
    };
    recordHost.outputDir = [this] { return preferences_->outputDir(); };
    recordHost.chooseSaveFile = [this](const QString& folder, const QString& fileName, FileDialogs::Answer answer) {
        chooseSaveFile(folder, fileName, std::move(answer));
    };
    recordHost.recordDeleted = [this](const QUuid& id) { fileQueue_->markRecordDeleted(id); };
    recordHost.toast = [this](const QString& text) { showToast(text); };
    recordHost.strings = [this]() -> const L10n& { return strings(); };
    library_ = new RecordLibrary(root / "Records", root / "Audio",
                                 {[this] { return recordTextsOf(strings(), texts_->language()); },
                                  [this] {
                                      CalendarContext context;
                                      context.zone = QTimeZone::systemTimeZone();
                                      context.now = now_();
                                      return context;
                                  }},
                                 std::move(recordHost), this);
    QJSEngine::setObjectOwnership(library_, QJSEngine::CppOwnership);
    // The screens say the records are not used where they show them.
    if (refusedFolder_ && refusedFolder_->role != RefusedFolder::Role::sessions)
        library_->setUnusedFolder(refusedFolder_);
    // A save refused since (the folder swapped for a link, its access
    // opened): the notice explains it once asked, without showing itself.
    connect(library_, &RecordLibrary::unusedFolderChanged, this, [this] {
        if (const auto unused = library_->unusedFolder())
            folderNotice_->tell(*unused, true);
    });
    connect(library_, &RecordLibrary::unusedFolderExplanationAsked, this,
            [this] { folderNotice_->explain(RefusedFolder::Role::records); });
    connect(library_->actions(), &RecordActions::selectedRecordChanged, this, &AppStore::currentTitleChanged);
    // The application's folders are its user's alone (they were not always
    // made so); saves a crash or a kill cut off left temporary files.
    library_->prepareFolders();
    // Reading thousands of records takes every core for a moment: with a
    // window to paint first, it starts once the window is on screen.
    if (options.loadRecordsInBackground && options.holdStartUpUntilShown) {
        holdBootstrap();
        recordsLoadHeld_ = true;
    } else if (options.loadRecordsInBackground) {
        library_->loadInBackground();
    } else {
        library_->loadNow();
    }

    account_ = new AccountSession(*settings_, AccountSession::Parts{services_.signInConfig, services_.makeGoogleSignIn,
                                                                    services_.makeAppleSignIn, services_.keychain,
                                                                    services_.openBrowser,
                                                                    [this](const QString& text) { showToast(text); },
                                                                    [this]() -> const L10n& { return strings(); }},
                                  this);
    QJSEngine::setObjectOwnership(account_, QJSEngine::CppOwnership);
    connect(account_, &AccountSession::activationRequested, this, &AppStore::showWindowRequested);

    std::optional<QString> feedOverride;
    const qsizetype feedAt = options.arguments.indexOf(QStringLiteral("-lodraFeedOverride"));
    if (feedAt >= 0 && feedAt + 1 < options.arguments.size())
        feedOverride = options.arguments.at(feedAt + 1);
    updates_ = new Updates(services_.makeUpdateController(feedOverride, settings_), *toaster_, *texts_, this);
    QJSEngine::setObjectOwnership(updates_, QJSEngine::CppOwnership);

    inputs_ = new AudioInputs(services_.makeInputMonitor(), *feedback_, this);
    QJSEngine::setObjectOwnership(inputs_, QJSEngine::CppOwnership);
    connect(inputs_, &AudioInputs::listUnavailableChanged, this, [this] {
        if (inputs_->listUnavailable())
            tellMissingPart(strings().inputsModuleUnusable(
                moduleFaultOf(inputs_->unavailableFault()).value_or(appModuleFaultToTell(audioInputsModuleFile))));
    });

    dictation_ = makeDictationService();

    if (options.engine)
        engine_ = std::move(options.engine);
    else
        engine_ = services_.makeLiveEngine(options.arguments.contains(QStringLiteral("-lodraDemoLive")));

    live_ = makeLiveSession();
    // A deleted record's live session writes nothing more, and what it
    // left goes before the record does.
    library_->setLeftovers(
        {[this](const QUuid& id) {
             if (live_)
                 live_->forgetSession(id);
         },
         [sessions = sessionsFolder()](const QUuid& id) {
             return sessions.empty() ? std::error_code() : removeDeletedSessionFiles(sessions, id);
         }});
    tellRefusedFolders();
    recoverUnfinishedSessions();

    makeModelCenter(options);

    tickTimer_.setInterval(options.tickIntervalMs);
    connect(&tickTimer_, &QTimer::timeout, this, &AppStore::tick);
    tickTimer_.start();

    // Derived values change with the state they are computed from.
    connect(texts_, &UiTexts::languageChanged, this, [this] {
        emit currentTitleChanged();
        live_->refreshGreeting();
        models_->setLanguage(texts_->language()); // rows carry texts of the language
        library_->refreshLabels(); // records carry their time labels
        if (fileQueue_)
            fileQueue_->refreshTexts(); // failed jobs say why
        library_->actions()->refreshTexts(); // the shown record's labels and summary
    });
    connect(account_, &AccountSession::currentUserChanged, live_.get(), &LiveSession::refreshGreeting);

    // What a settings write sets off elsewhere, on every write.
    connect(preferences_, &Preferences::smartPunctWritten, models_, &ModelCenter::ensurePunctuationModel);
    connect(preferences_, &Preferences::diarizationWritten, models_, [this](bool on) {
        if (on)
            models_->ensureDiarizationModels(true);
    });
    connect(preferences_, &Preferences::dictationEnabledWritten, dictation_,
            [this] { dictation_->refreshAccessibilityTrust(true); });
    connect(preferences_, &Preferences::dictationHotkeyWritten, dictation_,
            [this] { dictation_->applyHotkeyToMonitor(preferences_->dictationHotkey()); });
    connect(preferences_, &Preferences::dictationHotkeyChanged, dictation_, &DictationService::hotkeyTextChanged);
    connect(preferences_, &Preferences::dictationRetentionDaysWritten, dictation_,
            &DictationService::pruneDictationHistory);
    // The onboarding may have asked for global input: read the check again.
    connect(preferences_, &Preferences::onboardingFinished, dictation_,
            [this] { dictation_->refreshAccessibilityTrust(false); });

    fileQueue_ = makeFileQueue();
    QJSEngine::setObjectOwnership(fileQueue_.get(), QJSEngine::CppOwnership);
    // Writes work again: a file job's transcript its record could not keep
    // is saved too.
    connect(library_, &RecordLibrary::writesWorkAgain, fileQueue_.get(), &FileQueue::saveAgainQuietly);
    unsavedAtQuit_ = new UnsavedAtQuit({library_, [this] { return fileQueue_.get(); },
                                        [this]() -> const L10n& { return strings(); },
                                        [this] { setView(AppView::files); }, services_.notifier},
                                       this);
    QJSEngine::setObjectOwnership(unsavedAtQuit_, QJSEngine::CppOwnership);
    connect(unsavedAtQuit_, &UnsavedAtQuit::quitConfirmed, this, &AppStore::quitRequested);
}

AppStore::~AppStore()
{
    // The dictation controller owns the indicator window, which must go on
    // this thread; it goes first, before the engine it drives. The engine may
    // wait for a stream or a model load when it goes: it is dropped on a
    // worker. The model center stops its downloads (which watch their stop
    // token) and goes here, on its own thread.
    tickTimer_.stop();
    live_.reset();
    delete std::exchange(dictation_, nullptr);
    dropInBackground(std::move(engine_));
    delete std::exchange(models_, nullptr);
}

AppStore* AppStore::create(QQmlEngine*, QJSEngine*)
{
    Q_ASSERT_X(qmlInstance_, "AppStore::create", "main() makes the store before QML loads");
    QJSEngine::setObjectOwnership(qmlInstance_.data(), QJSEngine::CppOwnership);
    return qmlInstance_.data();
}

void AppStore::setQmlInstance(AppStore* store)
{
    qmlInstance_ = store;
    UiTexts::setQmlInstance(store ? &store->texts() : nullptr);
}

} // namespace lodra
