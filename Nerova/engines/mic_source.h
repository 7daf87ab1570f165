#pragma once
// Microphone capture through the PulseAudio client library (PipeWire's pulse
// server serves it too): 16 kHz mono float chunks, converted by the server.
#include "Nerova/engines/transcription_engine.h"

#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace nerova {

// One capture session: start() once, stop() when done. The live engine makes
// a new MicSource per recording.
//
// start() connects to the audio server and opens a record stream on the
// source before it returns; the chunks then arrive on the client library's
// own thread, which only copies them into the returned stream (unbounded:
// capture never waits for a slow reader). When capture cannot start, the
// stream it returns ends at once with an error, never quietly:
//   - TranscriptionError::notAuthorized when the server refuses access;
//   - TranscriptionError::backend with a mic* reason naming the cause when
//     there is no audio server, no such source, no microphone (micNoDevice),
//     or the server fails the stream; also when the server goes away during
//     capture.
// Without a source name it records from the server's default source when
// that is a microphone, else from the first microphone the server lists.
// The monitor of an output (what the speakers play) is never recorded as a
// microphone, though PulseAudio falls back to one when it has no other
// source.
// The stream ends normally after stop(). When the reader destroys its
// stream, capture stops by itself, as after stop().
//
// start(), stop() and the destructor are called from one thread (the
// owner's); they may block briefly while they talk to the server.
class MicSource {
public:
    struct Config {
        std::string device;                 // a source name; empty: the default microphone (see above)
        std::string server;                 // a server address; empty: the default server
        std::string clientName = "Lodra";   // shown in the server's client list
        unsigned fragmentSamples = 640;     // preferred chunk length (40 ms)
    };

    MicSource();
    explicit MicSource(Config config);
    ~MicSource();
    MicSource(const MicSource&) = delete;
    MicSource& operator=(const MicSource&) = delete;

    // Returns the chunk stream; see above. A second call returns a stream
    // that fails with TranscriptionError::backend.
    AudioStream start();

    // Ends the stream normally and stops capture. Harmless before start() and
    // when repeated.
    void stop();

private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    std::exception_ptr connectLocked();
    // The source to record when none is named: see above. Empty: none.
    std::string defaultMicrophoneLocked();
    // Waits for a request to the server to be answered (or the connection
    // to fail), then lets go of it.
    void awaitLocked(pa_operation* operation);
    void disconnectLocked();

    Config config_;
    Sender<AudioChunk> out_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool started_ = false;
    bool capturing_ = false; // the stream is up; a server failure now is an error of the stream
};

} // namespace nerova
