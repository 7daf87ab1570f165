#pragma once
// The live-engine interface shared by the live screen and hotkey dictation.
// All calls on the main thread; events reach the handler on the main thread.
#include "Lodra/core/l10n.h"
#include "Lodra/core/ui_language.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace lodra {

class Feedback;

struct LiveEngineContext {
    UILanguage language = UILanguage::zh;
    QString modelID;
    std::optional<std::filesystem::path> modelFolder;
    bool smartPunct = true;
    std::optional<std::filesystem::path> punctuationModel;
    // Where the session's audio is written as it arrives (a recording in
    // fragments, see nerova::RecordingWriter); none: the audio is not kept.
    std::optional<std::filesystem::path> recordingFile;

    friend bool operator==(const LiveEngineContext&, const LiveEngineContext&) = default;
};

// Why a live engine reported an error.
enum class LiveFailure {
    micDenied,    // the audio server refused the microphone
    micMissing,   // the audio server has no microphone to record from
    modelMissing, // the live model is not installed
    engine,       // anything else: the event's text holds the failure's own words
};

// partial(text, speaker), final(text, speaker, audioEnd), level(0–1),
// error(failure, message), finished; diskTrouble when the disk refuses the
// session's recording (it is held in memory and tried again), diskRecovered
// when the disk took all of it again.
//
// Times count seconds of the session's audio: what the engine passed on to
// its recognizer (paused audio is left out), which is also what the
// session's recording holds, from its first sample. An engine that has no
// such clock (the demo engine) leaves them out.
struct LiveEvent {
    enum class Kind { partial, final, level, error, finished, diskTrouble, diskRecovered };
    Kind kind = Kind::finished;
    // partial / final: the recognized text. error: the words the user reads,
    // in the session's language (the text table's for the first three
    // failures, the failure's own for `engine`).
    QString text;
    std::optional<qint64> speaker;
    float level = 0.0F;
    // partial, final: where the recognizer heard the text begin.
    std::optional<double> start;
    // A final: where the audio it was heard in ends (when the recognizer
    // says).
    std::optional<double> audioEnd;
    // level: the session's audio so far, up to the end of the chunk measured.
    std::optional<double> audioSeconds;
    LiveFailure failure = LiveFailure::engine; // error only
    // diskTrouble: why the disk refuses the recording (the system's error,
    // nerova::diskCauseOf words it).
    std::error_code diskError;
};

// The toast for a live error in the interface language of `strings`: the
// text table's words for a refused or missing microphone and a missing model,
// else the failure's own words (`text`) as an engine error.
QString liveErrorMessage(const L10n& strings, LiveFailure failure, const QString& text);
// After a refused or missing microphone the desktop's sound settings open.
[[nodiscard]] constexpr bool opensSoundSettings(LiveFailure failure)
{
    return failure == LiveFailure::micDenied || failure == LiveFailure::micMissing;
}
// Tells the user of a live error: its toast in the interface language of
// `strings`, then, after a refused or missing microphone, the sound settings.
void reportLiveError(Feedback& feedback, const L10n& strings, LiveFailure failure, const QString& text);
// An error event of `failure`, worded in `language` (see LiveEvent::text).
LiveEvent liveError(LiveFailure failure, UILanguage language, const QString& words = {});

// The audio a session recorded: its file, closed, and its length.
struct SessionRecording {
    std::filesystem::path file;
    std::int64_t samples = 0; // at 16 kHz
};

// The store drops an engine on a background worker (its streams and model
// providers may join or wait as they go): a destructor must not touch
// main-thread state.
class LiveTranscriptionEngine {
public:
    using EventHandler = std::function<void(const LiveEvent&)>;
    virtual ~LiveTranscriptionEngine() = default;

    virtual void start(const LiveEngineContext& context, EventHandler onEvent) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // After stop(), while the recognizer still works through the last
    // audio: that work is given up at once, and the finals it would still
    // have sent never come. The session still ends with finished, once its
    // recording is closed. Nothing happens when no session drains.
    virtual void giveUpRecognition() {}
    // Starts preparing for `context` in the background and returns at once;
    // never fails and reports nothing.
    virtual void prewarm(const LiveEngineContext& context) = 0;
    // Whether the level events carry the session's audio so far (then that,
    // not the wall clock, is the session's clock).
    [[nodiscard]] virtual bool hasAudioClock() const { return false; }
    // The recording of the session that ended last, taken once; its file is
    // closed by the time that session's finished is delivered. None when
    // the session kept no audio (no recordingFile, nothing captured, or
    // past the 90-minute cap) or the engine records nothing.
    virtual std::optional<SessionRecording> takeRecording() { return std::nullopt; }
    // The session whose recording is `file` was deleted: when that
    // recording is still being written (a disk that refused it), its
    // writing stops for good and its file goes. Nothing otherwise.
    virtual void abandonRecording(const std::filesystem::path& file) { (void)file; }
};

// Stands in until the live engines exist: every call does nothing and no
// event is ever delivered.
class InertLiveEngine final : public LiveTranscriptionEngine {
public:
    void start(const LiveEngineContext&, EventHandler) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void prewarm(const LiveEngineContext&) override {}
};

} // namespace lodra
