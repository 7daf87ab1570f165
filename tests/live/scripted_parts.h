#pragma once
// Stand-ins for the microphone and the recognition backends, so that a test
// drives a MicrophoneLiveEngine session chunk by chunk.
#include "Lodra/live/microphone_live_engine.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <vector>

namespace lodra::test {

// The microphone: each open gives a stream the test feeds through `feed()`.
class FakeMicrophone {
public:
    nerova::AudioStream open()
    {
        auto [sender, stream] = nerova::makeChannel<nerova::AudioChunk>();
        std::lock_guard lock(mutex_);
        senders_.push_back(sender);
        return std::move(stream);
    }
    // Sends a chunk into the latest capture; false when its reader has gone.
    bool feed(std::vector<float> samples)
    {
        return latest().send(nerova::AudioChunk{std::move(samples), 16000.0});
    }
    void fail(std::exception_ptr error) { latest().fail(std::move(error)); }
    // The engine let go of the latest capture (the microphone was stopped).
    [[nodiscard]] bool stopped() { return latest().isCancelled(); }
    [[nodiscard]] size_t opens()
    {
        std::lock_guard lock(mutex_);
        return senders_.size();
    }

private:
    nerova::Sender<nerova::AudioChunk> latest()
    {
        std::lock_guard lock(mutex_);
        return senders_.back();
    }
    std::mutex mutex_;
    std::vector<nerova::Sender<nerova::AudioChunk>> senders_;
};

// Holds back whoever waits on it until it is opened (or their stop comes).
class Hold {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, stop, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    bool open_ = false;
};

// A backend that answers every chunk with the partial "heard N" (N chunks so
// far) and the end of its audio with the final "said N". It can be told to
// fail, or to end by itself, after a number of chunks.
class ScriptedBackend final : public nerova::TranscriptionEngine {
public:
    struct Script {
        std::optional<int> failAfter;
        std::optional<int> endAfter;
        // Reads no audio until this opens, as a backend loading its model.
        std::shared_ptr<Hold> loading;
    };
    explicit ScriptedBackend(std::string label = {}, Script script = {})
        : label(std::move(label))
        , script_(script)
    {
    }

    using nerova::TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions& options) override
    {
        {
            std::lock_guard lock(mutex_);
            seenOptions.push_back(options);
        }
        return nerova::spawnStream<nerova::TranscriptionEvent>(
            [this, audio = std::move(audio)](const nerova::Sender<nerova::TranscriptionEvent>& out) mutable {
                if (script_.loading)
                    script_.loading->wait(out.stopToken());
                int chunks = 0;
                while (auto chunk = audio.next(out.stopToken())) {
                    ++chunks;
                    chunksHeard += 1;
                    if (script_.failAfter && chunks >= *script_.failAfter)
                        throw nerova::TranscriptionError::backend(nerova::ErrorReason::whisperDecodeFailed, "decoder gave up");
                    out.send(nerova::TranscriptionEvent::partial({"heard " + std::to_string(chunks)}));
                    if (script_.endAfter && chunks >= *script_.endAfter)
                        return;
                }
                if (!out.isCancelled())
                    out.send(nerova::TranscriptionEvent::final({"said " + std::to_string(chunks)}));
            });
    }

    // A prewarm's load: calls `warmed` (set before the backend is shared).
    void warmUp(std::stop_token) override
    {
        if (warmed)
            warmed(this);
    }

    std::string label;
    std::function<void(ScriptedBackend*)> warmed;
    std::atomic<int> chunksHeard{0};
    std::vector<nerova::TranscriptionOptions> seenOptions;

private:
    Script script_;
    std::mutex mutex_;
};

} // namespace lodra::test
