#include "Lodra/live/microphone_live_engine.h"

#include "Lodra/core/background.h"
#include "Lodra/core/error_text.h"
#include "Lodra/live/live_recorder.h"
#include "Nerova/engines/native_engines.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {

using nerova::AudioChunk;
using nerova::TranscriptionEvent;

// One session, from start() until its finished or until a newer start()
// replaces it. Main thread only.
struct MicrophoneLiveEngine::Session {
    EventHandler onEvent;
    UILanguage language = UILanguage::zh;
    bool finishedEmitted = false; // finished was sent: the session sends nothing more
    bool recognitionOver = false;
    bool recordingOver = true; // until a recording starts
    std::optional<Path> recordingFile;
    std::int64_t recordedSamples = 0; // in the file so far
    bool diskFailing = false;         // the disk refuses the recording for now
    std::error_code diskError;        // ... and why
    std::optional<SessionRecording> recording;
};

// What the main thread shares with the session's pump thread.
struct MicrophoneLiveEngine::Intake {
    std::atomic<bool> paused{false};
    std::atomic<bool> captured{false};      // the microphone delivered audio
    std::shared_ptr<LiveRecorder> recorder; // none: the audio is not kept
    std::atomic<bool> overflowed{false};    // the recording passed the cap and was dropped
};

namespace {

// The error event of a capture failure: a refused microphone, none to record
// from, or any other failure in its own words.
LiveEvent captureFailure(const std::exception_ptr& error, UILanguage language)
{
    switch (nerova::errorInfo(error).reason) {
    case nerova::ErrorReason::notAuthorized:
        return liveError(LiveFailure::micDenied, language);
    case nerova::ErrorReason::micNoDevice:
    case nerova::ErrorReason::micDeviceNotFound:
        return liveError(LiveFailure::micMissing, language);
    default:
        return liveError(LiveFailure::engine, language, errorText(error, language));
    }
}

RecognizerRequest requestOf(const LiveEngineContext& context)
{
    return {context.modelID, context.modelFolder, context.language, context.punctuationModel};
}

void lowerThreadPriority()
{
    // Linux: a thread's own nice value; 10 is the "utility" work of this app.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

// Where a recognizer's result begins: its first word's or segment's start.
std::optional<double> startOf(const TranscriptionEvent& event)
{
    if (event.result.segments.empty())
        return std::nullopt;
    return event.result.segments.front().start;
}

// The pump: takes the microphone's chunks on a thread of its own and hands
// each one, unless paused, to the recording and to the recognizer; yields the
// level of each chunk passed on, with the session's audio so far. However it
// ends, the recording is closed.
template <class PumpedChunk, class Intake>
nerova::Stream<PumpedChunk> pumpStream(nerova::AudioStream mic, nerova::Sender<AudioChunk> gate,
                                       std::shared_ptr<Intake> intake, std::size_t cap,
                                       std::function<void(bool)> chunkHandled)
{
    return nerova::spawnStream<PumpedChunk>([mic = std::move(mic), gate = std::move(gate), intake = std::move(intake),
                                             cap, chunkHandled = std::move(chunkHandled)](
                                                const nerova::Sender<PumpedChunk>& out) mutable {
        pthread_setname_np(pthread_self(), "lodra-pump");
        struct CloseRecording {
            Intake& intake;
            ~CloseRecording()
            {
                if (intake.recorder)
                    intake.recorder->finish();
            }
        } closeRecording{*intake};
        std::size_t recorded = 0;
        std::int64_t passedOn = 0; // samples the recognizer was given
        while (auto chunk = mic.next(out.stopToken())) {
            intake->captured = true;
            if (intake->paused) {
                // Paused audio is neither recognised nor kept, and shows no level.
                if (chunkHandled)
                    chunkHandled(false);
                continue;
            }
            const float chunkLevel = MicrophoneLiveEngine::level(chunk->samples);
            if (intake->recorder && !intake->overflowed) {
                if (recorded + chunk->samples.size() <= cap) {
                    recorded += chunk->samples.size();
                    intake->recorder->append(chunk->samples);
                } else {
                    // Past 90 minutes the recording is dropped whole rather than cut.
                    intake->overflowed = true;
                    intake->recorder->abandon();
                }
            }
            passedOn += static_cast<std::int64_t>(chunk->samples.size());
            gate.send(std::move(*chunk));
            if (chunkHandled)
                chunkHandled(true);
            if (!out.send({chunkLevel, passedOn}))
                break;
        }
    });
}

} // namespace

MicrophoneLiveEngine::Parts MicrophoneLiveEngine::Parts::real()
{
    Parts parts;
    parts.openMicrophone = [] {
        // The capture starts on the stream's own thread: talking to the audio
        // server (and opening the engines' module) never holds up the caller.
        return nerova::spawnStream<AudioChunk>(
            [](const nerova::Sender<AudioChunk>& out) { nerova::nativeEngines().captureMicrophone(out); });
    };
    parts.recognizers = RecognizerParts::forLive();
    return parts;
}

MicrophoneLiveEngine::MicrophoneLiveEngine(Parts parts)
    : parts_(std::move(parts))
    , recognizers_([recognizers = parts_.recognizers](
                       const RecognizerRequest& request) { return makeRecognizer(request, recognizers); },
                   RecognizerCache::SystemRecognizer::madeEachUse)
{
}

MicrophoneLiveEngine::~MicrophoneLiveEngine()
{
    warmUps_.request_stop();
    stop();
    recognition_.stop();
    recorder_.stop();
    for (auto& thread : warmThreads_)
        dropInBackground(std::move(thread));
    // A backend's last owner may wait for a model load in its destructor: the
    // cache lets its recognizer go on a worker.
}

float MicrophoneLiveEngine::level(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0.0F;
    float sum = 0.0F;
    for (float s : samples)
        sum += s * s;
    const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
    return std::min(std::pow(rms * 9.0F, 0.7F), 1.0F);
}

std::string MicrophoneLiveEngine::backendKey(const RecognizerRequest& request)
{
    return (request.folder ? request.folder->string() : std::string()) + "|"
        + (request.language == UILanguage::en ? "en" : "zh") + "|"
        + (request.punctuationModel ? request.punctuationModel->string() : std::string("-"));
}

std::optional<std::string> MicrophoneLiveEngine::cachedBackendKey() const
{
    if (const auto& kept = recognizers_.keptRequest())
        return backendKey(*kept);
    return std::nullopt;
}

bool MicrophoneLiveEngine::sessionOver() const
{
    return !session_ || session_->finishedEmitted;
}

void MicrophoneLiveEngine::send(const LiveEvent& event)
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

void MicrophoneLiveEngine::start(const LiveEngineContext& context, EventHandler onEvent)
{
    stop();
    recognition_.stop(); // the previous session, draining or not, sends nothing more
    recorder_.stop();    // its recording is closed on the writer's thread
    intake_.reset();
    lastRecording_.reset();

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
    try {
        backend = recognizers_.get(requestOf(context));
    } catch (...) {
        // A model whose recognizer cannot be made says why.
        send(liveError(LiveFailure::engine, context.language, errorText(std::current_exception(), context.language)));
        if (session_ == session)
            send({LiveEvent::Kind::finished});
        return;
    }
    if (!backend) {
        send(liveError(LiveFailure::modelMissing, context.language));
        if (session_ == session)
            send({LiveEvent::Kind::finished});
        return;
    }

    auto [gate, audio] = nerova::makeChannel<AudioChunk>();
    gate_ = gate;
    nerova::EventStream events = backend->transcribe(std::move(audio), options);
    // The bridge drops the backend after the stream, on its worker: the cache
    // may let go of it while this session still decodes.
    recognition_.start(
        std::move(events),
        [this](TranscriptionEvent&& event) {
            LiveEvent live{event.isFinal() ? LiveEvent::Kind::final : LiveEvent::Kind::partial,
                           QString::fromStdString(event.result.text)};
            live.start = startOf(event);
            if (event.isFinal() && !event.result.segments.empty()) {
                double end = 0;
                for (const auto& segment : event.result.segments)
                    end = std::max(end, segment.end);
                live.audioEnd = end;
            }
            send(live);
        },
        [this](std::exception_ptr error) { recognitionEnded(std::move(error)); }, std::move(backend));
    startIntake(session, context.recordingFile);
}

void MicrophoneLiveEngine::startIntake(const std::shared_ptr<Session>& session, const std::optional<Path>& recordingFile)
{
    auto intake = std::make_shared<Intake>();
    intake_ = intake;
    if (recordingFile) {
        auto [recorder, progress] = LiveRecorder::start(*recordingFile, parts_.recordingFaults);
        intake->recorder = std::move(recorder);
        session->recordingFile = recordingFile;
        session->recordingOver = false;
        recorder_.start(
            std::move(progress),
            [this, session](RecorderProgress&& progress) {
                session->recordedSamples = progress.samplesInFile;
                // Both are taken whatever the first says: each report is
                // compared with the last one.
                const bool failingChanged = std::exchange(session->diskFailing, progress.diskFailing) != progress.diskFailing;
                const bool whyChanged = std::exchange(session->diskError, progress.diskError) != progress.diskError;
                const bool changed = failingChanged || whyChanged;
                if (changed && session == session_) {
                    LiveEvent event{progress.diskFailing ? LiveEvent::Kind::diskTrouble : LiveEvent::Kind::diskRecovered};
                    event.diskError = progress.diskError;
                    send(event);
                }
                // Closed while the disk refuses the rest: the session ends
                // now, with what the disk took; the recorder goes on trying
                // in the background (the session's transcript does not wait
                // for its audio).
                if (progress.heldBack && session == session_ && !session->recordingOver) {
                    qCWarning(lcLive) << "[live] the session ends while the disk still refuses its recording";
                    recordingEnded(session, nullptr);
                }
            },
            [this, session](std::exception_ptr error) { recordingEnded(session, std::move(error)); });
    }
    pump_.start(
        pumpStream<PumpedChunk>(parts_.openMicrophone(), *gate_, intake, parts_.sampleCap, parts_.chunkHandled),
        [this](PumpedChunk chunk) {
            if (sessionOver() || !intake_ || intake_->paused)
                return;
            LiveEvent event{LiveEvent::Kind::level};
            event.level = chunk.level;
            event.audioSeconds = static_cast<double>(chunk.samplesSoFar) / nerova::AudioFormat::sampleRate;
            send(event);
        },
        [this](std::exception_ptr error) { pumpEnded(std::move(error)); });
}

void MicrophoneLiveEngine::recognitionEnded(std::exception_ptr error)
{
    const auto session = session_;
    if (sessionOver())
        return;
    if (error)
        send(liveError(LiveFailure::engine, session->language, errorText(error, session->language)));
    if (session_ != session || sessionOver())
        return; // the handler started another session
    // The backend is done before stop(): a failure, or a backend that ends by
    // itself. The microphone would go on recording for nobody; stop it now.
    stopIntake();
    session->recognitionOver = true;
    finishWhenDone();
}

void MicrophoneLiveEngine::recordingEnded(const std::shared_ptr<Session>& session, std::exception_ptr error)
{
    if (session != session_)
        return;
    session->recordingOver = true;
    if (error) {
        // The fragments written before the failure still hold their audio.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            qCWarning(lcLive) << "[live] the recording stopped:" << e.what();
        }
    }
    if (session->recordingFile && session->recordedSamples > 0 && !(intake_ && intake_->overflowed))
        session->recording = SessionRecording{*session->recordingFile, session->recordedSamples};
    finishWhenDone();
}

void MicrophoneLiveEngine::finishWhenDone()
{
    if (sessionOver() || !session_->recognitionOver || !session_->recordingOver)
        return;
    lastRecording_ = session_->recording;
    send({LiveEvent::Kind::finished});
}

void MicrophoneLiveEngine::pumpEnded(std::exception_ptr error)
{
    const auto session = session_;
    if (sessionOver())
        return;
    if (error) {
        // A refused or missing microphone has its own failure (the sound
        // settings open); any other capture failure is worded like the
        // others.
        send(captureFailure(error, session->language));
        if (session_ != session || sessionOver())
            return;
        if (!(intake_ && intake_->captured)) {
            // Capture never began: there is nothing to decode, and the
            // backend may still be loading its model. The session ends now.
            stopIntake();
            recognition_.stop();
            session->recognitionOver = true;
            finishWhenDone();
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

void MicrophoneLiveEngine::stopIntake()
{
    pump_.stop(); // the microphone goes with its stream, on the bridge's worker
    if (intake_ && intake_->recorder)
        intake_->recorder->finish(); // what was captured is written, then the file closed
    if (gate_) {
        gate_->finish();
        gate_.reset();
    }
}

void MicrophoneLiveEngine::stop()
{
    stopIntake(); // the recognition goes on: it delivers what is pending, then finished
}

void MicrophoneLiveEngine::giveUpRecognition()
{
    if (sessionOver() || gate_ || session_->recognitionOver)
        return; // no session, one still taking audio, or one done recognising
    // The bridge's reader stops, and dropping the stream stops the decode
    // under way at its next step.
    recognition_.stop();
    session_->recognitionOver = true;
    finishWhenDone();
}

void MicrophoneLiveEngine::pause()
{
    if (intake_)
        intake_->paused = true;
}

void MicrophoneLiveEngine::resume()
{
    if (intake_)
        intake_->paused = false;
}

void MicrophoneLiveEngine::prewarm(const LiveEngineContext& context)
{
    if (context.modelID == systemRecognizerID || !context.modelFolder)
        return;
    Backend backend;
    try {
        backend = recognizers_.get(requestOf(context));
    } catch (...) {
        return; // the session that needs it says why
    }
    if (!backend)
        return;
    // Earlier warm-ups that are done (or still loading) are joined off the
    // main thread.
    for (auto& thread : warmThreads_)
        dropInBackground(std::move(thread));
    warmThreads_.clear();
    warmThreads_.emplace_back([backend = std::move(backend), stop = warmUps_.get_token()]() mutable {
        lowerThreadPriority();
        try {
            backend->warmUp(stop);
        } catch (...) {
            // A failed load is tried again by the session that needs it.
        }
        backend.reset();
    });
}

std::optional<SessionRecording> MicrophoneLiveEngine::takeRecording()
{
    return std::exchange(lastRecording_, std::nullopt);
}

void MicrophoneLiveEngine::abandonRecording(const std::filesystem::path& file)
{
    if (session_ && session_->recordingFile == file && intake_ && intake_->recorder)
        intake_->recorder->abandon();
}

} // namespace lodra
