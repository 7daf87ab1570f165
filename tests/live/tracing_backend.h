#pragma once
// A recognition backend seen from its own threads: wraps a real backend and
// notes each partial and final as it leaves the backend, with the time and
// the number of samples the backend had been given by then, before anything
// reaches the main thread.
#include "Nerova/engines/transcription_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lodra::test {

class WorkerTrace {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point at;
        nerova::TranscriptionEvent event;
        std::int64_t samplesHeard = 0;
    };

    // Called on the backend's thread for each event; may be set before the
    // session starts.
    std::function<void(const Entry&)> onEntry;

    void add(Entry entry)
    {
        if (onEntry)
            onEntry(entry);
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }
    // Blocks the calling thread (without running any event loop) until a
    // final was noted, or the time is up.
    bool waitForFinal(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& e : entries_)
                if (e.event.isFinal())
                    return true;
            return false;
        });
    }
    std::vector<Entry> entries()
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

class TracingBackend final : public nerova::TranscriptionEngine {
public:
    TracingBackend(std::shared_ptr<nerova::TranscriptionEngine> inner, std::shared_ptr<WorkerTrace> trace)
        : inner_(std::move(inner))
        , trace_(std::move(trace))
    {
    }

    using nerova::TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions& options) override
    {
        auto heard = std::make_shared<std::atomic<std::int64_t>>(0);
        // The audio on its way in is counted...
        nerova::AudioStream counted = nerova::spawnStream<nerova::AudioChunk>(
            [audio = std::move(audio), heard](const nerova::Sender<nerova::AudioChunk>& out) mutable {
                while (auto chunk = audio.next(out.stopToken())) {
                    *heard += static_cast<std::int64_t>(chunk->samples.size());
                    if (!out.send(std::move(*chunk)))
                        return;
                }
            });
        // ...and the text on its way out noted.
        return nerova::spawnStream<nerova::TranscriptionEvent>(
            [events = inner_->transcribe(std::move(counted), options), inner = inner_, trace = trace_,
             heard](const nerova::Sender<nerova::TranscriptionEvent>& out) mutable {
                while (auto event = events.next(out.stopToken())) {
                    trace->add({WorkerTrace::Clock::now(), *event, heard->load()});
                    if (!out.send(std::move(*event)))
                        return;
                }
            });
    }

private:
    std::shared_ptr<nerova::TranscriptionEngine> inner_;
    std::shared_ptr<WorkerTrace> trace_;
};

} // namespace lodra::test
