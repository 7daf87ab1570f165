// The backends' headers come before any Qt header: one of them has a member
// named like Qt's `emit` keyword macro.
#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/mic_source.h"
#include "Nerova/engines/sherpa_stream_backend.h"
#include "Nerova/engines/whisper_stream_backend.h"

#include "Lodra/live/whisper_live_engine.h"

#include "Lodra/core/background.h"
#include "Lodra/core/error_text.h"
#include "Lodra/core/recognizer_locale.h"

#include <cmath>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lodra {

using nerova::AudioChunk;
using nerova::TranscriptionEvent;

// One session, from start() until its finished or until a newer start()
// replaces it. Main thread only.
struct WhisperLiveEngine::Session {
    EventHandler onEvent;
    UILanguage language = UILanguage::zh;
    bool finishedEmitted = false; // finished was sent: the session sends nothing more
    bool captured = false;        // the microphone delivered audio
};

namespace {

// The event code of a capture failure: "mic-denied" when the audio server
// refused, "mic-missing" when it has no microphone to record from, else the
// failure's own words.
QString captureFailure(const std::exception_ptr& error, UILanguage language)
{
    switch (nerova::errorInfo(error).reason) {
    case nerova::ErrorReason::notAuthorized:
        return QStringLiteral("mic-denied");
    case nerova::ErrorReason::micNoDevice:
    case nerova::ErrorReason::micDeviceNotFound:
        return QStringLiteral("mic-missing");
    default:
        return errorText(error, language);
    }
}

void lowerThreadPriority()
{
    // Linux: a thread's own nice value; 10 is the "utility" work of this app.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

} // namespace

WhisperLiveEngine::Parts WhisperLiveEngine::Parts::real()
{
    Parts parts;
    parts.openMicrophone = [] {
        // The capture starts on the stream's own thread: talking to the audio
        // server never holds up the caller.
        return nerova::spawnStream<AudioChunk>([](const nerova::Sender<AudioChunk>& out) {
            nerova::MicSource mic;
            nerova::AudioStream chunks = mic.start();
            while (auto chunk = chunks.next(out.stopToken()))
                if (!out.send(std::move(*chunk)))
                    break;
            mic.stop();
        });
    };
    parts.makeSystemSpeech = [] { return std::make_shared<nerova::AppleSpeechBackend>(); };
    parts.detectSherpaKind = [](const Path& folder) { return nerova::SherpaOnnxStreamBackend::detectKind(folder); };
    parts.makeSherpa = [](const Path& folder, nerova::SherpaOnnxKind kind, const std::optional<Path>& punctuation) {
        return std::make_shared<nerova::SherpaOnnxStreamBackend>(folder, kind, std::nullopt, punctuation);
    };
    parts.makeWhisper = [](const Path& folder, const std::string& language,
                           const std::optional<std::string>& prompt) {
        return std::make_shared<nerova::WhisperStreamBackend>(folder, language, prompt);
    };
    parts.warmUp = [](const Backend& backend, std::stop_token stop) {
        if (auto* whisper = dynamic_cast<nerova::WhisperStreamBackend*>(backend.get()))
            whisper->warmUp(stop);
        else if (auto* sherpa = dynamic_cast<nerova::SherpaOnnxStreamBackend*>(backend.get()))
            sherpa->warmUp(stop);
    };
    return parts;
}

WhisperLiveEngine::WhisperLiveEngine(Parts parts)
    : parts_(std::move(parts))
{
}

WhisperLiveEngine::~WhisperLiveEngine()
{
    warmUps_.request_stop();
    stop();
    recognition_.stop();
    for (auto& thread : warmThreads_)
        dropInBackground(std::move(thread));
    // A backend's last owner may wait for a model load in its destructor.
    if (cachedBackend_)
        dropInBackground(std::move(cachedBackend_));
}

float WhisperLiveEngine::level(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0.0F;
    float sum = 0.0F;
    for (float s : samples)
        sum += s * s;
    const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
    return std::min(std::pow(rms * 9.0F, 0.7F), 1.0F);
}

std::string WhisperLiveEngine::backendKey(const Path& folder, UILanguage language,
                                          const std::optional<Path>& punctuation)
{
    return folder.string() + "|" + (language == UILanguage::en ? "en" : "zh") + "|"
        + (punctuation ? punctuation->string() : std::string("-"));
}

WhisperLiveEngine::Backend WhisperLiveEngine::makeBackend(const Path& folder, UILanguage language,
                                                          const std::optional<Path>& punctuation)
{
    const std::string key = backendKey(folder, language, punctuation);
    if (cachedBackend_ && cachedBackendKey_ == key)
        return cachedBackend_;

    Backend made;
    if (const auto kind = parts_.detectSherpaKind(folder)) {
        try {
            made = parts_.makeSherpa(folder, *kind, punctuation);
        } catch (...) {
            made.reset(); // the Whisper backend below takes the folder
        }
    }
    if (!made) {
        Path name = folder.filename();
        if (name.empty())
            name = folder.parent_path().filename(); // a folder given with a trailing slash
        std::optional<std::string> prompt;
        if (name.string().find("large-v3") == std::string::npos)
            prompt = initialPrompt;
        made = parts_.makeWhisper(folder, language == UILanguage::en ? "en" : "zh", prompt);
    }
    if (cachedBackend_)
        dropInBackground(std::exchange(cachedBackend_, made));
    cachedBackend_ = made;
    cachedBackendKey_ = key;
    return made;
}

bool WhisperLiveEngine::sessionOver() const
{
    return !session_ || session_->finishedEmitted;
}

void WhisperLiveEngine::send(const LiveEvent& event)
{
    if (sessionOver())
        return;
    if (event.kind == LiveEvent::Kind::finished)
        session_->finishedEmitted = true;
    // The handler may start another session or stop this one: it runs on
    // its own copy of the callback.
    EventHandler handler = session_->onEvent;
    handler(event);
}

void WhisperLiveEngine::start(const LiveEngineContext& context, EventHandler onEvent)
{
    stop();
    recognition_.stop(); // the previous session, draining or not, sends nothing more
    paused_ = false;
    sessionSamples_ = {};
    sessionOverflowed_ = false;

    auto session = std::make_shared<Session>();
    session->onEvent = std::move(onEvent);
    session->language = context.language;
    session_ = session;

    nerova::TranscriptionOptions options;
    options.locale = recognizerLocale(context.modelID);
    options.requireOnDevice = true;
    options.partialResults = true;
    options.smartPunctuation = context.smartPunct;

    Backend backend;
    if (context.modelID == systemRecognizerID) {
        backend = parts_.makeSystemSpeech();
    } else if (!context.modelFolder) {
        send({LiveEvent::Kind::error, QStringLiteral("model-missing")});
        if (session_ == session)
            send({LiveEvent::Kind::finished});
        return;
    } else {
        backend = makeBackend(*context.modelFolder, context.language, context.punctuationModel);
    }

    auto [gate, audio] = nerova::makeChannel<AudioChunk>();
    gate_ = gate;
    nerova::EventStream events = backend->transcribe(std::move(audio), options);
    // The bridge drops the backend after the stream, on its worker: the cache
    // may let go of it while this session still decodes.
    recognition_.start(
        std::move(events),
        [this](TranscriptionEvent&& event) {
            const auto kind = event.isFinal() ? LiveEvent::Kind::final : LiveEvent::Kind::partial;
            send({kind, QString::fromStdString(event.result.text)});
        },
        [this](std::exception_ptr error) { recognitionEnded(std::move(error)); }, std::move(backend));
    pump_.start(
        parts_.openMicrophone(), [this](AudioChunk&& chunk) { takeChunk(std::move(chunk)); },
        [this](std::exception_ptr error) { pumpEnded(std::move(error)); });
}

void WhisperLiveEngine::recognitionEnded(std::exception_ptr error)
{
    const auto session = session_;
    if (sessionOver())
        return;
    if (error)
        send({LiveEvent::Kind::error, errorText(error, session->language)});
    if (session_ != session || sessionOver())
        return; // the handler started another session
    // The backend is done before stop(): a failure, or a backend that ends by
    // itself. The microphone would go on recording for nobody; stop it now.
    stopIntake();
    send({LiveEvent::Kind::finished});
}

void WhisperLiveEngine::takeChunk(AudioChunk chunk)
{
    if (sessionOver())
        return;
    session_->captured = true;
    if (paused_)
        return; // paused audio is neither recognised nor kept, and shows no level
    const float chunkLevel = level(chunk.samples);
    if (!sessionOverflowed_) {
        if (sessionSamples_.size() + chunk.samples.size() <= parts_.sampleCap) {
            sessionSamples_.insert(sessionSamples_.end(), chunk.samples.begin(), chunk.samples.end());
        } else {
            // Past 90 minutes the recording is dropped whole rather than cut.
            sessionOverflowed_ = true;
            sessionSamples_ = {};
        }
    }
    if (gate_)
        gate_->send(std::move(chunk));
    LiveEvent event{LiveEvent::Kind::level};
    event.level = chunkLevel;
    send(event);
}

void WhisperLiveEngine::pumpEnded(std::exception_ptr error)
{
    const auto session = session_;
    if (sessionOver())
        return;
    if (error) {
        // A refused or missing microphone has its own code (the store opens
        // the sound settings); any other capture failure is worded like the
        // others.
        send({LiveEvent::Kind::error, captureFailure(error, session->language)});
        if (session_ != session || sessionOver())
            return;
        if (!session->captured) {
            // Capture never began: there is nothing to decode, and the
            // backend may still be loading its model. The session ends now.
            stopIntake();
            recognition_.stop();
            send({LiveEvent::Kind::finished});
            return;
        }
    }
    // No more audio: the backend decodes what it has and ends its stream,
    // and the recognition side sends finished.
    if (gate_) {
        gate_->finish();
        gate_.reset();
    }
}

void WhisperLiveEngine::stopIntake()
{
    pump_.stop(); // the microphone goes with its stream, on the bridge's worker
    if (gate_) {
        gate_->finish();
        gate_.reset();
    }
}

void WhisperLiveEngine::stop()
{
    stopIntake(); // the recognition goes on: it delivers what is pending, then finished
}

void WhisperLiveEngine::pause()
{
    paused_ = true;
}

void WhisperLiveEngine::resume()
{
    paused_ = false;
}

void WhisperLiveEngine::prewarm(const LiveEngineContext& context)
{
    if (context.modelID == systemRecognizerID || !context.modelFolder)
        return;
    Backend backend = makeBackend(*context.modelFolder, context.language, context.punctuationModel);
    if (!parts_.warmUp)
        return;
    // Earlier warm-ups that are done (or still loading) are joined off the
    // main thread.
    for (auto& thread : warmThreads_)
        dropInBackground(std::move(thread));
    warmThreads_.clear();
    warmThreads_.emplace_back([warmUp = parts_.warmUp, backend = std::move(backend),
                               stop = warmUps_.get_token()]() mutable {
        lowerThreadPriority();
        try {
            warmUp(backend, stop);
        } catch (...) {
            // A failed load is tried again by the session that needs it.
        }
        backend.reset();
    });
}

std::optional<std::vector<float>> WhisperLiveEngine::takeSessionSamples()
{
    sessionOverflowed_ = false;
    if (sessionSamples_.empty())
        return std::nullopt;
    return std::exchange(sessionSamples_, {});
}

} // namespace lodra
