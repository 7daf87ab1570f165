#include "Nerova/engines/mock_backend.h"

#include <algorithm>

namespace nerova {

MockBackend::MockBackend(std::vector<std::string> script, int chunksPerStep)
    : script_(script.empty() ? std::vector<std::string>{""} : std::move(script))
    , chunksPerStep_(std::max(1, chunksPerStep))
{
}

EventStream MockBackend::transcribe(AudioStream audio, const TranscriptionOptions& options)
{
    return spawnStream<TranscriptionEvent>(
        [script = script_, perStep = chunksPerStep_, options, audio = std::move(audio)](
            const Sender<TranscriptionEvent>& out) mutable {
            auto payload = [&](const std::string& text) {
                return TranscriptionResult{text, {}, options.locale};
            };
            long count = 0;
            while (auto chunk = nextChunk(audio, out.stopToken())) {
                ++count;
                if (options.partialResults && count % perStep == 0) {
                    const size_t step = static_cast<size_t>(count / perStep);
                    out.send(TranscriptionEvent::partial(payload(script[std::min(step, script.size()) - 1])));
                }
            }
            if (out.isCancelled())
                return;
            out.send(TranscriptionEvent::final(payload(script.back())));
        });
}

} // namespace nerova
