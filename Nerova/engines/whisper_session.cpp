#include "Nerova/engines/whisper_session.h"

#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_cpu_backend.h"
#include "Nerova/engines/whisper_text.h"

#include <whisper.h>

#include <algorithm>
#include <atomic>

namespace nerova {
namespace {

// Maps our decoding options onto whisper_full_params. Where the engines'
// decoding table names an option that whisper.cpp does not have, the comment
// says what whisper.cpp does instead.
whisper_full_params toWhisperParams(const WhisperModel& model, const WhisperDecodeOptions& options)
{
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // Verbose output off: nothing printed by whisper.cpp itself.
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    // Special tokens never enter the texts: whisper.cpp would print its own
    // names for them ("[_BEG_]"), which are no transcript.
    p.print_special = false;
    p.translate = false; // task: transcribe
    p.detect_language = false;
    // An English-only model has no language tokens; whisper.cpp cannot detect
    // a language with it, so it gets "en". A code whisper.cpp does not know
    // would make it prompt with a wrong token: it is detected instead.
    if (!options.language.empty() && whisper_lang_id(options.language.c_str()) >= 0)
        p.language = options.language.c_str();
    else
        p.language = whisper_is_multilingual(model.context()) ? nullptr : "en";
    // Temperature 0 first, then fallbacks 0.2 apart. whisper.cpp has no count
    // of fallbacks: it keeps stepping by temperature_inc up to 1.0 (five
    // fallbacks at 0.2) while a window fails its thresholds, so a smaller
    // count is not expressible; zero fallbacks switch them off.
    p.temperature = 0.0f;
    p.temperature_inc = options.temperatureFallbacks > 0 ? 0.2f : 0.0f;
    // Top-k 5: whisper.cpp samples a fallback from the whole distribution and
    // keeps the best of greedy.best_of candidates instead.
    p.greedy.best_of = 5;
    // Sample length 224: whisper.cpp decodes at most n_text_ctx / 2 - 4 tokens
    // per window (220 for the real models) and has no setting for it.
    // Prefill prompt: whisper.cpp always starts a window with its
    // start-of-transcript, language and task tokens.
    p.no_timestamps = options.withoutTimestamps;
    p.token_timestamps = false; // word timestamps
    // No limit on the first timestamp (0 switches whisper.cpp's rule off).
    p.max_initial_ts = 0.0f;
    // Clip timestamps and window clip time: whisper.cpp decodes from the
    // start to the end of the samples and moves on by the last timestamp of
    // each 30-second window; there is nothing to clip.
    p.offset_ms = 0;
    p.duration_ms = 0;
    // Every window is decoded on its own: whisper.cpp does not carry the
    // previous window's text as a prompt.
    p.no_context = true;
    p.suppress_blank = false;
    p.suppress_regex = nullptr; // suppress tokens: not set
    p.suppress_nst = false;
    // Compression-ratio threshold 2.4: whisper.cpp's stand-in is the entropy
    // of the window's tokens, below which it falls back.
    p.entropy_thold = 2.4f;
    p.logprob_thold = -1.0f;
    // First-token log-probability threshold: whisper.cpp judges a window by
    // its average log-probability only.
    p.no_speech_thold = 0.6f;
    // Worker count and chunking: whisper.cpp's own (up to 4 threads, 30-second
    // windows) unless told otherwise.
    if (options.threads > 0)
        p.n_threads = options.threads;
    p.audio_ctx = options.audioContext;
    if (options.promptTokens && !options.promptTokens->empty()) {
        p.prompt_tokens = options.promptTokens->data();
        p.prompt_n_tokens = static_cast<int>(options.promptTokens->size());
    }
    return p;
}

enum Reason : int { none = 0, stopped = 1, timedOut = 2, gaveWay = 3 };

struct Callbacks {
    const WhisperRunControl* control = nullptr;
    whisper_context* context = nullptr;
    whisper_token firstSpecial = 0;
    std::atomic<int> reason{none};
    // When the window under way must be done (windowLimit); set by the
    // running thread, read by whisper.cpp's threads.
    std::atomic<std::chrono::steady_clock::time_point> windowDeadline{std::chrono::steady_clock::time_point::max()};
};

bool stopsHere(Callbacks* cb, Reason reason)
{
    cb->reason = reason;
    setWhisperStopRequested(true);
    return true;
}

bool abortRequested(void* data)
{
    auto* cb = static_cast<Callbacks*>(data);
    if (cb->reason.load() != none)
        return true;
    if (cb->control->stop.stop_requested())
        return stopsHere(cb, stopped);
    if (cb->control->deadline || cb->control->windowLimit) {
        const auto now = std::chrono::steady_clock::now();
        if ((cb->control->deadline && now >= *cb->control->deadline) || now >= cb->windowDeadline.load())
            return stopsHere(cb, timedOut);
    }
    if (cb->control->giveWay && cb->control->giveWay())
        return stopsHere(cb, gaveWay);
    return false;
}

bool windowBegins(whisper_context*, whisper_state*, void* data)
{
    auto* cb = static_cast<Callbacks*>(data);
    if (cb->control->windowLimit)
        cb->windowDeadline = std::chrono::steady_clock::now() + *cb->control->windowLimit;
    if (cb->control->onWindow)
        cb->control->onWindow();
    return true;
}

// whisper.cpp hands over the segments of each window as it finishes them.
void segmentsDecoded(whisper_context*, whisper_state* state, int count, void* data)
{
    auto* cb = static_cast<Callbacks*>(data);
    const int total = whisper_full_n_segments_from_state(state);
    for (int i = std::max(0, total - count); i < total; ++i) {
        const char* text = whisper_full_get_segment_text_from_state(state, i);
        // Times come in units of 10 ms.
        cb->control->onSegment({toValidUtf8(text ? text : ""),
                                static_cast<double>(whisper_full_get_segment_t0_from_state(state, i)) / 100.0,
                                static_cast<double>(whisper_full_get_segment_t1_from_state(state, i)) / 100.0});
    }
}

// whisper.cpp shows the tokens decoded so far to its logits filter before
// every sampling step: the one place the running text can be read.
void seeTokens(whisper_context*, whisper_state*, const whisper_token_data* tokens, int count, float*, void* data)
{
    auto* cb = static_cast<Callbacks*>(data);
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        if (tokens[i].id >= 0 && tokens[i].id < cb->firstSpecial)
            bytes += whisper_token_to_str(cb->context, tokens[i].id);
    }
    cb->control->onProgress(toValidUtf8(bytes), count);
}

} // namespace

WhisperRuntimeError::WhisperRuntimeError(int status)
    : Error(ErrorReason::whisperDecodeFailed, "whisper.cpp status " + std::to_string(status))
    , status_(status)
{
}

namespace {
std::atomic<int> sessionsAlive{0};
} // namespace

WhisperSession::WhisperSession(std::shared_ptr<const WhisperModel> model)
    : model_(std::move(model))
    , state_(whisper_init_state(model_->context()))
{
    if (!state_)
        throw TranscriptionError::backend(ErrorReason::whisperStateFailed, "whisper_init_state failed");
    ++sessionsAlive;
}

WhisperSession::~WhisperSession()
{
    if (state_)
        whisper_free_state(state_);
    --sessionsAlive;
}

int WhisperSession::alive() { return sessionsAlive.load(); }

WhisperSession::Result WhisperSession::run(std::span<const float> samples, const WhisperDecodeOptions& options,
                                           const WhisperRunControl& control)
{
    if (samples.empty())
        return {};
    if (samples.size() > maxSamples)
        throw TranscriptionError::backend(ErrorReason::audioTooLong, std::to_string(samples.size()) + " samples");
    if (!state_) {
        state_ = whisper_init_state(model_->context());
        if (!state_)
            throw TranscriptionError::backend(ErrorReason::whisperStateFailed, "whisper_init_state failed");
    }

    Callbacks callbacks;
    callbacks.control = &control;
    callbacks.context = model_->context();
    callbacks.firstSpecial = whisper_token_eot(callbacks.context);

    whisper_full_params params = toWhisperParams(*model_, options);
    params.abort_callback = abortRequested;
    params.abort_callback_user_data = &callbacks;
    if (control.onProgress) {
        params.logits_filter_callback = seeTokens;
        params.logits_filter_callback_user_data = &callbacks;
    }
    if (control.windowLimit || control.onWindow) {
        params.encoder_begin_callback = windowBegins;
        params.encoder_begin_callback_user_data = &callbacks;
    }
    if (control.onSegment) {
        params.new_segment_callback = segmentsDecoded;
        params.new_segment_callback_user_data = &callbacks;
    }

    int status = 0;
    {
        // Asked after every step of every graph, not only between graphs.
        const WhisperStepCheck steps(abortRequested, &callbacks);
        status = whisper_full_with_state(callbacks.context, state_, params, samples.data(),
                                         static_cast<int>(samples.size()));
    }
    setWhisperStopRequested(false);
    if (status == -7)
        state_ = nullptr; // whisper.cpp frees the state itself when its cache cannot be allocated
    if (callbacks.reason == stopped)
        return {End::cancelled, {}};
    if (callbacks.reason == timedOut)
        return {End::deadlinePassed, {}};
    if (callbacks.reason == gaveWay)
        return {End::gaveWay, {}};
    if (status != 0)
        throw WhisperRuntimeError(status);

    Result result;
    const int segments = whisper_full_n_segments_from_state(state_);
    for (int i = 0; i < segments; ++i) {
        const char* text = whisper_full_get_segment_text_from_state(state_, i);
        result.texts.push_back(toValidUtf8(text ? text : ""));
    }
    return result;
}

} // namespace nerova
