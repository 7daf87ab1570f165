#include "Nerova/engines/sample_feeder.h"

namespace nerova {

SampleFeeder::SampleFeeder(AudioStream audio, std::shared_ptr<SampleBuffer> buffer)
    : thread_([audio = std::move(audio), buffer = std::move(buffer)](std::stop_token stop) mutable {
        try {
            while (auto chunk = nextChunk(audio, stop))
                buffer->append(chunk->samples);
            if (!stop.stop_requested())
                buffer->finish();
        } catch (...) {
            buffer->finish(std::current_exception());
        }
        // Release the audio here, on the feeder's thread, so its producer is
        // stopped before the thread ends.
        audio.reset();
    })
{
}

SampleFeeder::~SampleFeeder()
{
    cancel();
}

void SampleFeeder::cancel()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

} // namespace nerova
