#pragma once
// A whole hotkey dictation with the application's real parts: the store over
// a scratch data folder, the X11 hotkey listener, the dictation controller
// with its floating indicator and the paste at the cursor, and the live
// engine on PocketSphinx pinned to a few sentences by a grammar, hearing the
// test harness's virtual microphone. Shared by the end-to-end test and the
// dictation benchmark. Include it before x11_test_support.h (Xlib last).
#include "Lodra/app/app_store.h"
#include "Lodra/core/settings.h"
#include "Lodra/dictation/accessibility_trust.h"
#include "Lodra/dictation/dictation_overlay.h"
#include "Lodra/dictation/live_dictation_controller.h"
#include "Lodra/dictation/x11_hotkey_monitor.h"
#include "Lodra/live/microphone_live_engine.h"
#include "Nerova/engines/apple_speech_backend.h"

#include <QDateTime>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lodra::test {

// The sentences the recognizer may hear.
inline const std::string dictationGrammar =
    "#JSGF V1.0;\ngrammar commands;\n"
    "public <command> = turn on the kitchen light please | open the garage door"
    " | what time is it now | play some music in the living room"
    " | turn on the kitchen light please and open the garage door then play some music in the living room;\n";

// The live engine as the store gets it, with the moments that matter noted:
// when it was asked to stop and when it said it had finished.
class TimedEngine final : public LiveTranscriptionEngine {
public:
    using Clock = std::chrono::steady_clock;

    // `recognizerModel`: the system recognizer's model folder; a folder
    // without the model makes the engine fail as it starts.
    explicit TimedEngine(std::filesystem::path recognizerModel = nerova::AppleSpeechBackend::defaultModelDir())
    {
        MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
        parts.recognizers.makeSystemSpeech = [recognizerModel] {
            nerova::AppleSpeechBackend::Config config;
            config.modelDir = recognizerModel;
            config.jsgfGrammar = dictationGrammar;
            return std::make_shared<nerova::AppleSpeechBackend>(config);
        };
        inner_ = std::make_unique<MicrophoneLiveEngine>(parts);
    }

    void start(const LiveEngineContext& context, EventHandler onEvent) override
    {
        ++starts;
        levels = 0;
        finals.clear();
        errors.clear();
        stoppedAt.reset();
        finishedAt.reset();
        inner_->start(context, [this, onEvent = std::move(onEvent)](const LiveEvent& event) {
            if (event.kind == LiveEvent::Kind::level)
                ++levels;
            else if (event.kind == LiveEvent::Kind::final)
                finals.append(event.text);
            else if (event.kind == LiveEvent::Kind::error)
                errors.append(event.text);
            else if (event.kind == LiveEvent::Kind::finished)
                finishedAt = Clock::now();
            onEvent(event);
        });
    }
    void pause() override { inner_->pause(); }
    void resume() override { inner_->resume(); }
    void stop() override
    {
        if (!stoppedAt)
            stoppedAt = Clock::now();
        inner_->stop();
    }
    void prewarm(const LiveEngineContext& context) override { inner_->prewarm(context); }

    int starts = 0;
    int levels = 0;
    QStringList finals;
    QStringList errors;
    std::optional<Clock::time_point> stoppedAt;
    std::optional<Clock::time_point> finishedAt;

private:
    std::unique_ptr<MicrophoneLiveEngine> inner_;
};

// The store with the real dictation parts, over `root` (settings, data and
// documents inside it), in the given interface language (English unless
// told) with the system recognizer as the live model and the default hotkey
// (right Ctrl alone).
struct DictationRig {
    struct Options {
        std::function<QDateTime()> now;
        UILanguage language = UILanguage::en;
        std::filesystem::path recognizerModel = nerova::AppleSpeechBackend::defaultModelDir();
    };

    TimedEngine* engine = nullptr;
    LiveDictationController* controller = nullptr;
    std::unique_ptr<AppStore> store;

    explicit DictationRig(const std::filesystem::path& root, std::function<QDateTime()> now = {})
        : DictationRig(root, Options{std::move(now)})
    {
    }

    DictationRig(const std::filesystem::path& root, Options rig)
    {
        std::filesystem::create_directories(root / "config");
        auto settings = std::make_shared<JsonFileSettings>(QString::fromStdString((root / "config" / "settings.json").string()));
        settings->setString(QStringLiteral("lodra.language"),
                            rig.language == UILanguage::en ? QStringLiteral("en") : QStringLiteral("zh"));
        settings->setString(QStringLiteral("lodra.liveModelID"), QStringLiteral("apple-speech"));
        settings->setBool(QStringLiteral("lodra.diarization"), false);
        AppStoreOptions options;
        options.settings = settings;
        options.dataRoot = QString::fromStdString((root / "data" / "Lodra").string());
        options.documentsDir = QString::fromStdString((root / "Documents").string());
        if (rig.now)
            options.now = std::move(rig.now);
        options.tickIntervalMs = 3600 * 1000;
        auto timed = std::make_unique<TimedEngine>(rig.recognizerModel);
        engine = timed.get();
        options.engine = std::move(timed);
        AppServices s = AppServices::inert();
        s.accessibility = std::make_shared<X11AccessibilityTrust>();
        s.makeHotkeyMonitor = [] { return std::make_unique<X11HotkeyMonitor>(); };
        s.makeDictationController = [this](LiveTranscriptionEngine& e) -> std::unique_ptr<DictationController> {
            auto c = std::make_unique<LiveDictationController>(e);
            controller = c.get();
            return c;
        };
        options.services = std::move(s);
        store = std::make_unique<AppStore>(std::move(options));
        store->bootstrap();
    }

    [[nodiscard]] DictationOverlayController* overlay() const
    {
        return controller ? dynamic_cast<DictationOverlayController*>(&controller->indicator()) : nullptr;
    }
};

// Plays a sound file into the virtual microphone; true when it played.
inline bool playIntoMicrophone(const QString& file)
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic_sink"), file});
    return player.waitForFinished(30000) && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

} // namespace lodra::test
