#pragma once
// A test engine that notes the chunk sizes it receives and answers with one
// final event naming how many samples it heard.
#include "Nerova/engines/transcription_engine.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace lodra::test {

class RecordingEngine : public nerova::TranscriptionEngine {
public:
    using TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions& options) override
    {
        ++calls;
        return nerova::spawnStream<nerova::TranscriptionEvent>(
            [this, options, audio = std::move(audio)](const nerova::Sender<nerova::TranscriptionEvent>& out) mutable {
                size_t total = 0;
                while (auto chunk = nerova::nextChunk(audio, out.stopToken())) {
                    total += chunk->samples.size();
                    std::lock_guard lock(mutex);
                    chunkSizes.push_back(chunk->samples.size());
                }
                if (!out.isCancelled())
                    out.send(nerova::TranscriptionEvent::final(
                        {std::to_string(total) + " samples", {}, options.locale}));
            });
    }

    std::atomic<int> calls{0};
    std::mutex mutex;
    std::vector<size_t> chunkSizes;
};

} // namespace lodra::test
