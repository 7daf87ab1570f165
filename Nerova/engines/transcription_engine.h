#pragma once
// The recognition backend interface: a stream of audio chunks in, a stream of
// partial and final events out.
#include "Nerova/core/channel.h"
#include "Nerova/engines/transcription_types.h"

#include <memory>
#include <stop_token>
#include <vector>

namespace nerova {

using AudioStream = Stream<AudioChunk>;
using EventStream = Stream<TranscriptionEvent>;

// What a whole-array run produced. `cancelled` is set when the caller's stop
// token ended the run early; `result` then holds what arrived before that.
struct TranscriptionOutcome {
    TranscriptionResult result;
    bool cancelled = false;
};

class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine() = default;

    // Returns at once. The event stream finishes normally once everything for
    // the received audio has been emitted, or with an error (a
    // TranscriptionError, or a library's error passed on). Destroying the
    // returned stream stops the backend's work. Any thread.
    virtual EventStream transcribe(AudioStream audio, const TranscriptionOptions& options) = 0;

    // Whether a recording read from a file may reach this engine as fast as
    // the engine reads it, rather than at a live-like pace: true for an
    // engine that holds a bounded stretch of audio itself and decodes it
    // whole. A streaming engine keeps everything that arrives until it cuts
    // it, so it is fed at a pace.
    [[nodiscard]] virtual bool takesAudioUnpaced() const { return false; }

    // Loads what the engine needs before its first stream (its model), so
    // that the stream need not wait for it. Blocks until loaded; call it off
    // the main thread. Throws the load error; returns early when `stop` is
    // requested. An engine with nothing to load returns at once.
    virtual void warmUp(std::stop_token stop = {}) { (void)stop; }

    // Feeds `chunks` as a finished stream and collects the events into one
    // result: the finals in order (segments renumbered from 0, texts joined
    // with one space except where a join touches a CJK character), a trailing
    // partial counting as a final, the locale of the last event. Throws the
    // error the event stream failed with. Blocks the calling thread.
    TranscriptionOutcome transcribe(std::vector<AudioChunk> chunks, const TranscriptionOptions& options,
                                    std::stop_token stop = {});
};

// Collects a backend's events into one result as described above.
class ResultCollector {
public:
    void add(const TranscriptionEvent& event);
    [[nodiscard]] TranscriptionResult result() const;

private:
    TranscriptionResult settled_;
    std::optional<TranscriptionResult> pendingPartial_;
    std::optional<std::string> locale_;
    bool sawEvent_ = false;
};

// Appends `piece` to `text`, with one space between them unless either side
// of the join is a CJK character or either side is empty.
void joinTranscript(std::string& text, const std::string& piece);

// Reads the next chunk for a backend: nullopt at the end of the audio or when
// `stop` is requested. Throws TranscriptionError::backend for a chunk whose
// sample rate is not the package's 16 kHz. Every backend reads through this.
std::optional<AudioChunk> nextChunk(AudioStream& audio, std::stop_token stop = {});

} // namespace nerova
