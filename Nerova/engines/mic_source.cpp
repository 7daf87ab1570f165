#include "Nerova/engines/mic_source.h"

#include "Nerova/core/log.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <vector>

namespace nerova {
namespace {

std::string pulseText(int code)
{
    const char* text = pa_strerror(code);
    return text ? text : "unknown error";
}

} // namespace

MicSource::MicSource()
    : MicSource(Config{})
{
}

MicSource::MicSource(Config config)
    : config_(std::move(config))
{
}

MicSource::~MicSource()
{
    if (mainloop_) {
        pa_threaded_mainloop_lock(mainloop_);
        disconnectLocked();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
    // out_ goes away here: a stream still open ends normally.
}

AudioStream MicSource::start()
{
    auto [out, stream] = makeChannel<AudioChunk>();
    if (started_) {
        out.fail(TranscriptionError::backend(ErrorReason::micAlreadyStarted, "start() called twice"));
        return std::move(stream);
    }
    started_ = true;
    out_ = out;

    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_ || pa_threaded_mainloop_start(mainloop_) < 0) {
        out_.fail(TranscriptionError::backend(ErrorReason::micClientFailed, "cannot start the PulseAudio main loop"));
        out_ = {};
        return std::move(stream);
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (std::exception_ptr error = connectLocked()) {
        disconnectLocked();
        out_.fail(error);
        out_ = {};
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return std::move(stream);
}

std::exception_ptr MicSource::connectLocked()
{
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), config_.clientName.c_str());
    if (!context_)
        return std::make_exception_ptr(TranscriptionError::backend(ErrorReason::micClientFailed, "cannot create the PulseAudio context"));
    pa_context_set_state_callback(context_, &MicSource::onContextState, this);
    const char* server = config_.server.empty() ? nullptr : config_.server.c_str();
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::make_exception_ptr(
            TranscriptionError::backend(ErrorReason::micServerUnreachable, pulseText(pa_context_errno(context_))));
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const int code = pa_context_errno(context_);
            if (code == PA_ERR_ACCESS)
                return std::make_exception_ptr(TranscriptionError::notAuthorized());
            return std::make_exception_ptr(TranscriptionError::backend(ErrorReason::micServerUnreachable, pulseText(code)));
        }
        pa_threaded_mainloop_wait(mainloop_);
    }

    std::string device = config_.device;
    if (device.empty()) {
        device = defaultMicrophoneLocked();
        if (device.empty())
            return std::make_exception_ptr(
                TranscriptionError::backend(ErrorReason::micNoDevice, "the audio server has no microphone"));
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
    stream_ = pa_stream_new(context_, "Lodra microphone", &spec, nullptr);
    if (!stream_)
        return std::make_exception_ptr(
            TranscriptionError::backend(ErrorReason::micStartFailed, pulseText(pa_context_errno(context_))));
    pa_stream_set_state_callback(stream_, &MicSource::onStreamState, this);
    pa_stream_set_read_callback(stream_, &MicSource::onRead, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr); // (uint32_t)-1: the server's choice
    attr.fragsize = config_.fragmentSamples * static_cast<uint32_t>(sizeof(float));
    if (pa_stream_connect_record(stream_, device.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        return std::make_exception_ptr(
            TranscriptionError::backend(ErrorReason::micStartFailed, pulseText(pa_context_errno(context_))));
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            const int code = pa_context_errno(context_);
            if (code == PA_ERR_ACCESS)
                return std::make_exception_ptr(TranscriptionError::notAuthorized());
            if (code == PA_ERR_NOENTITY)
                return std::make_exception_ptr(
                    config_.device.empty()
                        ? TranscriptionError::backend(ErrorReason::micNoDevice, pulseText(code))
                        : TranscriptionError::backend(ErrorReason::micDeviceNotFound, pulseText(code), {config_.device}));
            return std::make_exception_ptr(TranscriptionError::backend(ErrorReason::micStartFailed, pulseText(code)));
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    capturing_ = true;
    return nullptr;
}

void MicSource::awaitLocked(pa_operation* operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING
           && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        pa_threaded_mainloop_wait(mainloop_);
    pa_operation_unref(operation);
}

std::string MicSource::defaultMicrophoneLocked()
{
    struct Sources {
        pa_threaded_mainloop* mainloop;
        std::string defaultName;
        std::vector<std::string> microphones; // in the server's order
    } found{mainloop_, {}, {}};
    awaitLocked(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* f = static_cast<Sources*>(data);
            if (info && info->default_source_name)
                f->defaultName = info->default_source_name;
            pa_threaded_mainloop_signal(f->mainloop, 0);
        },
        &found));
    awaitLocked(pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* f = static_cast<Sources*>(data);
            if (eol == 0 && info && info->name && info->monitor_of_sink == PA_INVALID_INDEX)
                f->microphones.emplace_back(info->name);
            if (eol != 0)
                pa_threaded_mainloop_signal(f->mainloop, 0);
        },
        &found));
    for (const auto& name : found.microphones)
        if (name == found.defaultName)
            return name;
    return found.microphones.empty() ? std::string() : found.microphones.front();
}

void MicSource::disconnectLocked()
{
    capturing_ = false;
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

void MicSource::stop()
{
    if (!started_)
        return;
    out_.finish();
    if (mainloop_) {
        pa_threaded_mainloop_lock(mainloop_);
        disconnectLocked();
        pa_threaded_mainloop_unlock(mainloop_);
    }
}

void MicSource::onContextState(pa_context* context, void* self)
{
    auto* mic = static_cast<MicSource*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (mic->capturing_ && !PA_CONTEXT_IS_GOOD(state)) {
        mic->capturing_ = false;
        mic->out_.fail(TranscriptionError::backend(ErrorReason::micConnectionLost,
                                                   pulseText(pa_context_errno(context))));
    }
    pa_threaded_mainloop_signal(mic->mainloop_, 0);
}

void MicSource::onStreamState(pa_stream* stream, void* self)
{
    auto* mic = static_cast<MicSource*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (mic->capturing_ && !PA_STREAM_IS_GOOD(state)) {
        mic->capturing_ = false;
        mic->out_.fail(TranscriptionError::backend(
            ErrorReason::micInterrupted, pulseText(pa_context_errno(pa_stream_get_context(stream)))));
    }
    pa_threaded_mainloop_signal(mic->mainloop_, 0);
}

void MicSource::onRead(pa_stream* stream, size_t /*bytes*/, void* self)
{
    auto* mic = static_cast<MicSource*>(self);
    if (mic->out_.isCancelled()) {
        // The reader has gone: stop capturing, as stop() would. The stream
        // object itself is released by stop() or the destructor, not inside
        // its own callback.
        mic->capturing_ = false;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        return;
    }
    const void* data = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0)
            return;
        AudioChunk chunk;
        chunk.sampleRate = 16000;
        chunk.samples.resize(length / sizeof(float));
        // A hole (no data for a length) is audio the server lost: it stays
        // as silence, so later samples keep their place in time.
        if (data != nullptr)
            std::memcpy(chunk.samples.data(), data, chunk.samples.size() * sizeof(float));
        mic->out_.send(std::move(chunk));
        pa_stream_drop(stream);
    }
}

} // namespace nerova
