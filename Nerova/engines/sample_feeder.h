#pragma once
// Moves the chunks of an audio stream into a SampleBuffer on a thread of its
// own, until the audio ends (the buffer is finished), the audio fails (the
// buffer is finished with that error: a chunk that is not 16 kHz, or the
// producer's error) or the feeder is stopped. Both streaming backends run one
// per stream beside their loop.
#include "Nerova/engines/sample_buffer.h"
#include "Nerova/engines/transcription_engine.h"

#include <memory>
#include <thread>

namespace nerova {

class SampleFeeder {
public:
    // Starts feeding at once.
    SampleFeeder(AudioStream audio, std::shared_ptr<SampleBuffer> buffer);
    // Stops the feeder and waits for its thread (see cancel()).
    ~SampleFeeder();
    SampleFeeder(const SampleFeeder&) = delete;
    SampleFeeder& operator=(const SampleFeeder&) = delete;

    // Stops reading and waits for the thread. The audio stream is released,
    // which stops its producer; the buffer is left as it is (not finished).
    // Any thread but the feeder's own.
    void cancel();

private:
    std::jthread thread_;
};

} // namespace nerova
