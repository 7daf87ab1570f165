#pragma once
// The parts of the application that the store creates but that other areas
// provide: the live engine, input devices, the hotkey listener, dictation,
// sign-in, updates, accessibility trust and the file dialogs. Each is made by
// a factory here, so the program and the tests choose their own.
#include "Lodra/account/sign_in_coordinators.h"
#include "Lodra/dictation/accessibility_trust.h"
#include "Lodra/dictation/dictation_controller.h"
#include "Lodra/dictation/global_hotkey_monitor.h"
#include "Lodra/files/done_notifier.h"
#include "Lodra/files/file_engine_choice.h"
#include "Lodra/live/audio_input_monitor.h"
#include "Lodra/live/live_engine.h"
#include "Lodra/core/settings.h"
#include "Lodra/settings/update_controller.h"
#include "Nerova/models/model_downloading.h"

#include <chrono>
#include <filesystem>

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lodra {

// The file choosers the store opens. Each call answers once, on the main
// thread, with the chosen path or nothing when the user cancelled.
class FileDialogs {
public:
    using Answer = std::function<void(std::optional<QString> path)>;
    virtual ~FileDialogs() = default;
    virtual void chooseSaveFile(const QString& folder, const QString& proposedName, Answer answer) = 0;
    virtual void chooseFolder(const QString& startFolder, const QString& acceptLabel, Answer answer) = 0;
};

struct AppServices {
    std::function<std::unique_ptr<LiveTranscriptionEngine>(bool demo)> makeLiveEngine;
    std::function<std::unique_ptr<AudioInputMonitor>()> makeInputMonitor;
    std::function<std::unique_ptr<GlobalHotkeyMonitor>()> makeHotkeyMonitor;
    std::function<std::unique_ptr<DictationController>(LiveTranscriptionEngine& engine)> makeDictationController;
    std::function<std::unique_ptr<GoogleSignInCoordinator>()> makeGoogleSignIn;
    std::function<std::unique_ptr<AppleSignInCoordinator>()> makeAppleSignIn;
    // `settings` keeps a skipped version and the time of the last check.
    std::function<std::unique_ptr<UpdateController>(const std::optional<QString>& feedOverride,
                                                     std::shared_ptr<Settings> settings)>
        makeUpdateController;
    // The model downloader: the simulated one for "-lodraSimulateDownloads",
    // else the network one; both stage below `stagingRoot`.
    std::function<std::shared_ptr<nerova::ModelDownloading>(bool simulate, const std::filesystem::path& stagingRoot)> makeDownloader;
    // The program that tries a model out in a child process before its first
    // load ("<program> --probe-model ..."), and how long it may take. Empty:
    // no trial runs (every installed model counts as sound).
    QString modelProbeProgram;
    std::chrono::milliseconds modelProbeTimeout{90'000};
    std::shared_ptr<AccessibilityTrust> accessibility;
    // Null: the store asks the window's QML dialogs (see AppStore's dialog signals).
    std::shared_ptr<FileDialogs> dialogs;
    // A file job's recognizer (chooseFileEngine unless a test brings its own).
    FileEngineMaker makeFileEngine;
    // The done notification of file jobs; null posts nothing.
    std::shared_ptr<DoneNotifier> notifier;

    // Every part inert; accessibility never trusted; no notifications; downloads simulated, or
    // refused when not simulated (nothing reaches the network).
    static AppServices inert();
    // What the program runs with.
    static AppServices forApplication();
};

} // namespace lodra
