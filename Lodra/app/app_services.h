#pragma once
// The parts of the application that the store creates but that other areas
// provide: the live engine, input devices, the hotkey listener, dictation,
// sign-in, updates, accessibility trust and the file dialogs. Each is made by
// a factory here, so the program and the tests choose their own.
#include "Lodra/account/account_session.h"
#include "Lodra/dictation/accessibility_trust.h"
#include "Lodra/dictation/dictation_controller.h"
#include "Lodra/dictation/global_hotkey_monitor.h"
#include "Lodra/files/done_notifier.h"
#include "Lodra/live/audio_input_monitor.h"
#include "Lodra/recognition/live_engine.h"
#include "Lodra/recognition/recognizer.h"
#include "Lodra/core/settings.h"
#include "Lodra/updates/update_controller.h"
#include "Nerova/core/durable_tail.h"
#include "Nerova/models/model_downloading.h"

#include <chrono>
#include <filesystem>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lodra {

// What a file chooser shows: its title, the folder it opens in, the file
// name it proposes (when saving), its filters ("Text files (*.txt)") and the
// word on its accept button.
struct FileDialogRequest {
    QString title;
    QString folder;
    QString proposedName;
    QStringList nameFilters;
    QString acceptLabel;
};

// The file choosers the store opens. Each call answers once, on the main
// thread, with the choice, or nothing (an empty list) when the user cancelled.
class FileDialogs {
public:
    using Answer = std::function<void(std::optional<QString> path)>;
    using FilesAnswer = std::function<void(QStringList paths)>;
    virtual ~FileDialogs() = default;
    virtual void chooseSaveFile(const FileDialogRequest& request, Answer answer) = 0;
    virtual void chooseFolder(const FileDialogRequest& request, Answer answer) = 0;
    // Existing files, several at once.
    virtual void chooseFiles(const FileDialogRequest& request, FilesAnswer answer) = 0;
};

struct AppServices {
    std::function<std::unique_ptr<LiveTranscriptionEngine>(bool demo)> makeLiveEngine;
    std::function<std::unique_ptr<AudioInputMonitor>()> makeInputMonitor;
    std::function<std::unique_ptr<GlobalHotkeyMonitor>()> makeHotkeyMonitor;
    std::function<std::unique_ptr<DictationController>(LiveTranscriptionEngine& engine)> makeDictationController;
    // Sign-in: the registered clients, the two browser sign-ins, the keyring
    // and the browser.
    SignInConfig signInConfig = SignInConfig::unconfigured();
    AccountSession::MakeGoogle makeGoogleSignIn;
    AccountSession::MakeApple makeAppleSignIn;
    std::shared_ptr<SecretStore> keychain;
    std::function<void(const QUrl&)> openBrowser;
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
    // Null: no file chooser opens (every request answers "nothing chosen").
    std::shared_ptr<FileDialogs> dialogs;
    // Whether the desktop shows tray icons now (the window's close button
    // then just hides the window); null: never.
    std::function<bool()> trayAvailable;
    // A file job's recognizer (makeFileRecognizer unless a test brings its own).
    RecognizerMaker makeFileRecognizer;
    // The recognizer that transcribes, at the next launch, the audio a live
    // session cut short had not transcribed yet: the live recognizer of its
    // model, so that it cuts the audio as the session would have, without a
    // watchdog on Whisper's decodes (RecognizerParts::forRecovery).
    RecognizerMaker makeRecoveryRecognizer;
    // Test seam: the disk failures the live sessions' journals meet.
    nerova::DiskFaults sessionDiskFaults;
    // The done notification of file jobs; null posts nothing.
    std::shared_ptr<DoneNotifier> notifier;
    // Opens the desktop's sound settings (after a refused or missing
    // microphone); returns whether something started. Null: nothing opens.
    std::function<bool()> openSoundSettings;

    // Every part inert (no sign-in offered, no browser opened); accessibility never trusted; no notifications; downloads simulated, or
    // refused when not simulated (nothing reaches the network).
    static AppServices inert();
    // What the program runs with.
    static AppServices forApplication();
};

} // namespace lodra
