#include "Lodra/app/app_services.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "Lodra/account/apple_sign_in.h"
#include "Lodra/account/google_sign_in.h"

#include "Lodra/app/qt_file_dialogs.h"
#include "Lodra/app/tray_icon.h"
#include "Lodra/core/sound_settings.h"
#include "Lodra/models/unavailable_model_downloader.h"
#include "Lodra/dictation/live_dictation_controller.h"
#include "Lodra/dictation/x11_hotkey_monitor.h"
#include "Lodra/live/demo_live_engine.h"
#include "Lodra/live/module_input_monitor.h"
#include "Lodra/live/microphone_live_engine.h"
#include "Lodra/updates/application_updates.h"
#include "Nerova/engines/native_engines.h"
#include "Nerova/models/multi_source_downloader.h"
#include "Nerova/models/simulated_model_downloader.h"

#include <chrono>

namespace lodra {
namespace {

class NeverTrusted final : public AccessibilityTrust {
public:
    [[nodiscard]] bool isTrusted() const override { return false; }
    void prompt() override {}
};

} // namespace

AppServices AppServices::inert()
{
    AppServices s;
    s.makeLiveEngine = [](bool) { return std::make_unique<InertLiveEngine>(); };
    s.makeInputMonitor = [] { return std::make_unique<InertAudioInputMonitor>(); };
    s.makeHotkeyMonitor = [] { return std::make_unique<InertHotkeyMonitor>(); };
    s.makeDictationController = [](LiveTranscriptionEngine&) { return std::make_unique<InertDictationController>(); };
    s.makeGoogleSignIn = [](const SignInContext&) { return std::make_unique<InertGoogleSignInCoordinator>(); };
    s.makeAppleSignIn = [](const SignInContext&) { return std::make_unique<InertAppleSignInCoordinator>(); };
    s.keychain = std::make_shared<NoSecretStore>();
    s.openBrowser = [](const QUrl&) {};
    s.makeUpdateController = [](const std::optional<QString>&, std::shared_ptr<Settings>) {
        return std::make_unique<InertUpdateController>();
    };
    s.makeDownloader = [](bool simulate, const std::filesystem::path& stagingRoot) -> std::shared_ptr<nerova::ModelDownloading> {
        if (simulate)
            return std::make_shared<nerova::SimulatedModelDownloader>(stagingRoot, 40, std::chrono::milliseconds(120));
        return std::make_shared<UnavailableModelDownloader>();
    };
    s.accessibility = std::make_shared<NeverTrusted>();
    s.makeFileRecognizer = lodra::makeFileRecognizer;
    s.makeRecoveryRecognizer = [](const RecognizerRequest& request) {
        return makeRecognizer(request, RecognizerParts::forRecovery());
    };
    return s;
}

AppServices AppServices::forApplication()
{
    // Every area's real factory; the inert ones stay for tests.
    AppServices s = inert();
    s.openSoundSettings = openDesktopSoundSettings;
    s.makeUpdateController = makeApplicationUpdateController;
    s.modelProbeProgram = QCoreApplication::applicationFilePath();
    s.makeLiveEngine = [](bool demo) -> std::unique_ptr<LiveTranscriptionEngine> {
        if (demo)
            return std::make_unique<DemoLiveEngine>();
        return std::make_unique<MicrophoneLiveEngine>();
    };
    s.makeInputMonitor = [] { return std::make_unique<ModuleAudioInputMonitor>(); };
    s.accessibility = std::make_shared<X11AccessibilityTrust>();
    s.notifier = std::make_shared<DesktopNotifier>();
    s.makeHotkeyMonitor = [] { return std::make_unique<X11HotkeyMonitor>(); };
    s.makeDictationController = [](LiveTranscriptionEngine& engine) -> std::unique_ptr<DictationController> {
        return std::make_unique<LiveDictationController>(engine);
    };
    s.signInConfig = SignInConfig::fromBuild();
    s.makeGoogleSignIn = [](const SignInContext& c) { return std::make_unique<GoogleLoopbackSignIn>(c); };
    s.makeAppleSignIn = [](const SignInContext& c) { return std::make_unique<AppleBrowserSignIn>(c); };
    s.keychain = std::make_shared<Keychain>();
    s.openBrowser = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    s.makeDownloader = [](bool simulate, const std::filesystem::path& stagingRoot) -> std::shared_ptr<nerova::ModelDownloading> {
        if (simulate)
            return std::make_shared<nerova::SimulatedModelDownloader>(stagingRoot, 40, std::chrono::milliseconds(120));
        // The three hubs, each through the environment's proxy and directly;
        // at most five files of one model at once. The engines' module that
        // holds the downloader opens when the first download starts.
        return nerova::deferredModelDownloader(stagingRoot, nerova::MultiSourceModelDownloader::defaultWhisperRepo, 5);
    };
    s.dialogs = std::make_shared<QtFileDialogs>();
    s.trayAvailable = &TrayIcon::available;
    return s;
}

} // namespace lodra
