#include "Lodra/app/app_store.h"
#include "Lodra/records/elapsed_time.h"

#include "Lodra/core/background.h"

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

namespace {

double clampSidebarWidth(double width)
{
    return std::clamp(width, 200.0, 360.0);
}

} // namespace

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

    toaster_ = new Toaster(options.toastDurationMs, this);
    QJSEngine::setObjectOwnership(toaster_, QJSEngine::CppOwnership);
    connect(toaster_, &Toaster::changed, this, &AppStore::toastChanged);

    texts_ = new UiTexts(settings_->stringValue(keys::language) == QStringLiteral("zh") ? UILanguage::zh : UILanguage::en,
                         this);
    QJSEngine::setObjectOwnership(texts_, QJSEngine::CppOwnership);
    connect(texts_, &UiTexts::languageChanged, this, &AppStore::languageChanged);

    const std::filesystem::path root(dataRoot_.toStdString());
    library_ = new RecordLibrary(root / "Records", root / "Audio",
                                 {[this] { return recordTexts(); }, [this] { return calendar(); }}, this);
    // The application's folders are its user's alone (they were not always
    // made so); saves a crash or a kill cut off left temporary files.
    library_->prepareFolders();
    // Reading thousands of records takes every core for a moment: with a
    // window to paint first, it starts once the window is on screen.
    if (options.loadRecordsInBackground && options.holdStartUpUntilShown) {
        holdBootstrap();
        recordsLoadHeld_ = true;
        QTimer::singleShot(3000, this, &AppStore::releaseBootstrap);
    } else if (options.loadRecordsInBackground) {
        library_->loadInBackground();
    } else {
        library_->loadNow();
    }
    connect(library_, &RecordLibrary::historySearchChanged, this, &AppStore::historySearchChanged);
    connect(library_, &RecordLibrary::historyFilterChanged, this, &AppStore::historyFilterChanged);
    connect(library_, &RecordLibrary::dictationSearchChanged, this, &AppStore::dictationSearchChanged);
    connect(library_, &RecordLibrary::dictationDateRangeChanged, this, &AppStore::dictationDateRangeChanged);
    connect(library_, &RecordLibrary::transcriptCountChanged, this, &AppStore::transcriptCountChanged);
    connect(library_, &RecordLibrary::dictationDaysChanged, this, &AppStore::dictationDaysChanged);

    const Settings& s = *settings_;
    // Settings, in the order the fields are declared.
    const double storedWidth = s.get(keys::sidebarWidth);
    sidebarWidth_ = storedWidth > 0 ? clampSidebarWidth(storedWidth) : 236;
    const QString storedOutput = s.stringValue(keys::outputDir).value_or(QString());
    outputDir_ = !storedOutput.isEmpty() ? storedOutput : QDir(options.documentsDir).filePath(QStringLiteral("Lodra"));
    notifyDone_ = false;
    smartPunct_ = true; // on at every start, whatever was saved
    diarization_ = s.get(keys::diarization);
    showTimestamps_ = true;
    speakerLabels_ = true;
    saveAudio_ = s.get(keys::saveAudio);
    showOnboarding_ = !s.get(keys::onboardingDone);
    account_ = new AccountSession(*settings_, AccountSession::Parts{services_.signInConfig, services_.makeGoogleSignIn,
                                                                    services_.makeAppleSignIn, services_.keychain,
                                                                    services_.openBrowser,
                                                                    [this](const QString& text) { showToast(text); },
                                                                    [this]() -> const L10n& { return strings(); }},
                                  this);
    QJSEngine::setObjectOwnership(account_, QJSEngine::CppOwnership);
    connect(account_, &AccountSession::currentUserChanged, this, &AppStore::currentUserChanged);
    connect(account_, &AccountSession::authInFlightChanged, this, &AppStore::authInFlightChanged);
    connect(account_, &AccountSession::authProviderInFlightChanged, this, &AppStore::authProviderInFlightChanged);
    connect(account_, &AccountSession::activationRequested, this, &AppStore::showWindowRequested);

    std::optional<QString> feedOverride;
    const qsizetype feedAt = options.arguments.indexOf(QStringLiteral("-lodraFeedOverride"));
    if (feedAt >= 0 && feedAt + 1 < options.arguments.size())
        feedOverride = options.arguments.at(feedAt + 1);
    updates_ = services_.makeUpdateController(feedOverride, settings_);
    updates_->setOnPhaseChanged([self = QPointer<AppStore>(this)] {
        if (self)
            emit self->updatePhaseChanged();
    });

    inputs_ = new AudioInputs(services_.makeInputMonitor(), this);
    QJSEngine::setObjectOwnership(inputs_, QJSEngine::CppOwnership);
    connect(inputs_, &AudioInputs::devicesChanged, this, &AppStore::inputDevicesChanged);
    connect(inputs_, &AudioInputs::defaultInputChanged, this, &AppStore::defaultInputChanged);

    dictationEnabled_ = s.get(keys::dictationEnabled);
    dictationHotkey_ = HotkeySpec::load(s);
    dictationDotStyle_ = loadDictationDotStyle(s);
    const qint64 retention = s.intValue(keys::dictationRetentionDays).value_or(0);
    dictationRetentionDays_ = (retention == 7 || retention == 30 || retention == 90) ? retention : 7;
    lastPruneAt_ = QDateTime(); // the distant past
    axTrusted_ = services_.accessibility->isTrusted();
    hotkeyMonitor_ = services_.makeHotkeyMonitor();

    if (options.engine)
        engine_ = std::move(options.engine);
    else
        engine_ = services_.makeLiveEngine(options.arguments.contains(QStringLiteral("-lodraDemoLive")));

    live_ = makeLiveSession();
    recoverUnfinishedSessions();

    makeModelCenter(options);

    tickTimer_.setInterval(options.tickIntervalMs);
    connect(&tickTimer_, &QTimer::timeout, this, &AppStore::tick);
    tickTimer_.start();

    // Derived values change with the state they are computed from.
    connect(this, &AppStore::languageChanged, this, [this] {
        emit currentTitleChanged();
        emit greetingChanged();
        models_->setLanguage(language()); // rows carry texts of the language
        library_->refreshLabels(); // records carry their time labels
        if (fileQueue_)
            fileQueue_->refreshTexts(); // failed jobs say why
        selectedRecordValue_ = selectedRecord_ ? QVariant(recordValue(*selectedRecord_, true)) : QVariant();
        emit selectedRecordChanged();
    });
    connect(this, &AppStore::currentUserChanged, this, &AppStore::greetingChanged);
    connect(this, &AppStore::recordingChanged, this, &AppStore::liveIdleChanged);
    connect(this, &AppStore::entriesChanged, this, &AppStore::liveIdleChanged);
    connect(this, &AppStore::partialChanged, this, &AppStore::liveIdleChanged);
    lastGreeting_ = greeting();

    fileQueue_ = makeFileQueue();
    connect(fileQueue_.get(), &FileQueue::jobsChanged, this, &AppStore::queueChanged);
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
    dictation_.reset();
    struct EngineParts {
        std::unique_ptr<DictationController> dictation;
        std::unique_ptr<LiveTranscriptionEngine> engine;
        EngineParts(std::unique_ptr<DictationController> d, std::unique_ptr<LiveTranscriptionEngine> e)
            : dictation(std::move(d))
            , engine(std::move(e))
        {
        }
        EngineParts(EngineParts&&) = default;
        ~EngineParts()
        {
            dictation.reset();
            engine.reset();
        }
    };
    dropInBackground(EngineParts{std::move(dictation_), std::move(engine_)});
    hotkeyMonitor_.reset();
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

// ---- settings ----

void AppStore::setSidebarWidth(double width)
{
    const double clamped = clampSidebarWidth(width);
    const bool changed = clamped != sidebarWidth_;
    sidebarWidth_ = clamped;
    settings_->setDouble(keys::sidebarWidth, sidebarWidth_);
    if (changed)
        emit sidebarWidthChanged();
}

void AppStore::dragSidebarWidth(double width)
{
    const double clamped = clampSidebarWidth(width);
    if (clamped == sidebarWidth_)
        return;
    sidebarWidth_ = clamped;
    emit sidebarWidthChanged();
}

void AppStore::endSidebarDrag()
{
    setSidebarWidth(sidebarWidth_);
}

void AppStore::setLanguage(UILanguage language)
{
    settings_->setString(keys::language, rawValue(language));
    texts_->setLanguage(language);
}

void AppStore::setLanguageRaw(const QString& raw)
{
    if (auto language = uiLanguageFromRaw(raw))
        setLanguage(*language);
}

void AppStore::setOutputDir(const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    const bool changed = cleaned != outputDir_;
    outputDir_ = cleaned;
    settings_->setString(keys::outputDir, outputDir_);
    if (changed)
        emit outputDirChanged();
}

void AppStore::setSmartPunct(bool on)
{
    const bool changed = on != smartPunct_;
    smartPunct_ = on;
    settings_->setBool(keys::smartPunct, on);
    if (changed)
        emit smartPunctChanged();
    ensurePunctuationModel();
}

void AppStore::setDiarization(bool on)
{
    const bool changed = on != diarization_;
    diarization_ = on;
    settings_->setBool(keys::diarization, on);
    if (changed)
        emit diarizationChanged();
    if (on)
        ensureDiarizationModels(true);
}

void AppStore::setSaveAudio(bool on)
{
    const bool changed = on != saveAudio_;
    saveAudio_ = on;
    settings_->setBool(keys::saveAudio, on);
    if (changed)
        emit saveAudioChanged();
}

void AppStore::setDictationEnabled(bool on)
{
    const bool changed = on != dictationEnabled_;
    dictationEnabled_ = on;
    settings_->setBool(keys::dictationEnabled, on);
    if (changed)
        emit dictationEnabledChanged();
    refreshAccessibilityTrust(true);
}

void AppStore::setDictationHotkey(const HotkeySpec& hotkey)
{
    const bool changed = !(hotkey == dictationHotkey_);
    dictationHotkey_ = hotkey;
    dictationHotkey_.save(*settings_);
    if (changed)
        emit dictationHotkeyChanged();
    applyHotkeyToMonitor(dictationHotkey_);
}

void AppStore::chooseDictationHotkey(int keyCode, qulonglong modifiersRaw, bool isModifierOnly)
{
    if (keyCode <= 0 || keyCode > 0xFFFF)
        return;
    const HotkeySpec previous = dictationHotkey_;
    const HotkeySpec chosen{static_cast<quint16>(keyCode), modifiersRaw, isModifierOnly};
    setDictationHotkey(chosen);
    const bool refused = !chosen.isModifierOnly && hotkeyMonitor_->hasTap() && !hotkeyMonitor_->isSuspended()
        && !hotkeyMonitor_->isTapEnabled();
    // Setting the chord has already told the user; go back to the old one.
    if (refused && !(previous == chosen))
        setDictationHotkey(previous);
}

QVariantMap AppStore::dictationHotkeyValue() const
{
    return {{QStringLiteral("keyCode"), dictationHotkey_.keyCode},
            {QStringLiteral("modifiersRaw"), QVariant::fromValue<qulonglong>(dictationHotkey_.modifiersRaw)},
            {QStringLiteral("isModifierOnly"), dictationHotkey_.isModifierOnly}};
}

void AppStore::setDictationDotStyle(DictationDotStyle style)
{
    const bool changed = style != dictationDotStyle_;
    dictationDotStyle_ = style;
    settings_->setString(keys::dictationDotStyle, rawValue(style));
    if (changed)
        emit dictationDotStyleChanged();
}

void AppStore::setDictationDotStyleRaw(const QString& raw)
{
    setDictationDotStyle(raw == QStringLiteral("pulse") ? DictationDotStyle::pulse : DictationDotStyle::classic);
}

void AppStore::setDictationRetentionDays(qint64 days)
{
    // The same three choices loading accepts: anything else from QML would
    // prune at once with a period the user never chose.
    if (days != 7 && days != 30 && days != 90) {
        qCWarning(lcStore) << "[settings] ignoring a dictation retention of" << days << "days";
        return;
    }
    const bool changed = days != dictationRetentionDays_;
    dictationRetentionDays_ = days;
    settings_->setInt(keys::dictationRetentionDays, days);
    if (changed)
        emit dictationRetentionDaysChanged();
    pruneDictationHistory();
}

void AppStore::setHotkeyCapturing(bool capturing)
{
    const bool changed = capturing != hotkeyCapturing_;
    hotkeyCapturing_ = capturing;
    hotkeyMonitor_->setSuspended(capturing);
    if (changed)
        emit hotkeyCapturingChanged();
}

// ---- plain state ----

#define LODRA_PLAIN_SETTER(Setter, field, signal)                                                                        \
    void AppStore::Setter(decltype(field) value)                                                                     \
    {                                                                                                                \
        if (field == value)                                                                                          \
            return;                                                                                                  \
        field = value;                                                                                               \
        emit signal();                                                                                               \
    }

LODRA_PLAIN_SETTER(setNotifyDone, notifyDone_, notifyDoneChanged)
LODRA_PLAIN_SETTER(setShowTimestamps, showTimestamps_, showTimestampsChanged)
LODRA_PLAIN_SETTER(setSpeakerLabels, speakerLabels_, speakerLabelsChanged)
LODRA_PLAIN_SETTER(setShowOnboarding, showOnboarding_, showOnboardingChanged)
LODRA_PLAIN_SETTER(setAxTrusted, axTrusted_, axTrustedChanged)
#undef LODRA_PLAIN_SETTER

void AppStore::finishOnboarding()
{
    setShowOnboarding(false);
    settings_->set(settingKeys::onboardingDone, true);
    refreshAccessibilityTrust(false);
}

QVariantList AppStore::audioLevelsValue() const
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(live_->audioLevels().size()));
    for (float level : live_->audioLevels())
        list.append(level);
    return list;
}

QString AppStore::formatElapsed(qint64 seconds) const
{
    return lodra::formatElapsed(seconds);
}

QString AppStore::greeting() const
{
    const int hour = now_().time().hour();
    const L10n& t = strings();
    const QString part = (hour >= 6 && hour <= 11) ? t.greetMorning : (hour >= 12 && hour <= 17) ? t.greetAfternoon : t.greetEvening;
    QString name = currentUser() ? currentUser()->displayLabel() : QString();
    if (name.isEmpty())
        name = t.greetGuest;
    return part + (language() == UILanguage::zh ? QStringLiteral("，") : QStringLiteral(", ")) + name;
}

// ---- parts created on first use ----

DictationController& AppStore::dictation()
{
    if (!dictation_)
        dictation_ = services_.makeDictationController(*engine_);
    return *dictation_;
}

void AppStore::handleOpenURL(const QUrl& url)
{
    account_->handleOpenURL(url);
}

QString AppStore::updatePhase() const
{
    switch (updates_->phase().kind) {
    case UpdateController::Phase::Kind::idle: return QStringLiteral("idle");
    case UpdateController::Phase::Kind::available: return QStringLiteral("available");
    case UpdateController::Phase::Kind::downloading: return QStringLiteral("downloading");
    case UpdateController::Phase::Kind::ready: return QStringLiteral("ready");
    }
    return QStringLiteral("idle");
}

QString AppStore::updateVersion() const
{
    return updates_->phase().version;
}

} // namespace lodra
