#pragma once
// Shared by the file-job tests: a scripted recognizer, a log catcher, a WAV
// writer and a queue over a host the test reads back.
#include "Lodra/core/background.h"
#include "Lodra/files/file_queue.h"
#include "Nerova/engines/audio_file_source.h"
#include "Nerova/core/log.h"
#include "support/feature_context.h"
#include "support/memory_record_port.h"
#include "support/qt_wait.h"
#include "support/test_env.h"
#include "support/wav_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace lodra::test {

namespace fs = std::filesystem;

inline fs::path audioFixture(const std::string& name)
{
    return fixturesDir() / "audio" / name;
}

inline nerova::TranscriptionResult result(std::string text, std::optional<std::pair<double, double>> span = {})
{
    nerova::TranscriptionResult r;
    r.text = std::move(text);
    if (span)
        r.segments.push_back({0, r.text, span->first, span->second, 1.0F});
    return r;
}

inline nerova::TranscriptionEvent finalEvent(std::string text, std::optional<std::pair<double, double>> span = {})
{
    return nerova::TranscriptionEvent::final(result(std::move(text), span));
}

inline nerova::TranscriptionEvent partialEvent(std::string text)
{
    return nerova::TranscriptionEvent::partial(result(std::move(text)));
}

// A recognizer that reads its whole audio stream, then, when it got any
// audio, plays a script: the
// events of the n-th stream are scripts[n] (the last script repeats), and a
// script with `failure` ends its stream with that backend error. While the
// gate is shut a stream holds after its audio and ignores being stopped, as
// an engine in the middle of a long decode would.
class ScriptedEngine final : public nerova::TranscriptionEngine {
public:
    struct Script {
        std::vector<nerova::TranscriptionEvent> events;
        std::optional<std::string> failure;
    };

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Script> scripts;
        std::size_t started = 0;
        int active = 0;
        int maxActive = 0;
        bool gateOpen = true;
        std::vector<std::size_t> sampleCounts;
        std::vector<std::string> locales;
    };
    void setGate(bool open)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->gateOpen = open;
        }
        state_->cv.notify_all();
    }
    template <class F>
    auto read(F f) const
    {
        std::lock_guard lock(state_->mutex);
        return f(*state_);
    }
    std::shared_ptr<State> state_;

public:
    explicit ScriptedEngine(std::vector<Script> scripts)
        : state_(std::make_shared<State>())
    {
        state_->scripts = std::move(scripts);
    }
    ~ScriptedEngine() override { openGate(); }

    using TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions& options) override
    {
        return nerova::spawnStream<nerova::TranscriptionEvent>(
            [state = state_, audio = std::move(audio), options](const nerova::Sender<nerova::TranscriptionEvent>& out) mutable {
                Script script;
                std::size_t samples = 0;
                {
                    std::lock_guard lock(state->mutex);
                    const std::size_t n = state->started++;
                    script = state->scripts.empty() ? Script{}
                                                    : state->scripts[std::min(n, state->scripts.size() - 1)];
                    state->maxActive = std::max(state->maxActive, ++state->active);
                    state->locales.push_back(options.locale);
                }
                while (auto chunk = nerova::nextChunk(audio, out.stopToken()))
                    samples += chunk->samples.size();
                {
                    std::unique_lock lock(state->mutex);
                    state->sampleCounts.push_back(samples);
                    state->cv.wait(lock, [&] { return state->gateOpen; });
                    --state->active;
                }
                if (samples == 0)
                    script.events.clear(); // no audio, nothing heard
                for (auto& event : script.events)
                    out.send(std::move(event));
                if (script.failure)
                    throw nerova::TranscriptionError::backend(nerova::ErrorReason::unknown, *script.failure);
            });
    }

    void shutGate() { setGate(false); }
    void openGate() { setGate(true); }
    [[nodiscard]] std::size_t started() const { return read([](const State& s) { return s.started; }); }
    [[nodiscard]] int maxActive() const { return read([](const State& s) { return s.maxActive; }); }
    [[nodiscard]] std::vector<std::size_t> sampleCounts() const
    {
        return read([](const State& s) { return s.sampleCounts; });
    }
    [[nodiscard]] std::vector<std::string> locales() const { return read([](const State& s) { return s.locales; }); }

};

// Collects the "[filejob]" lines while it lives.
class FileJobLog {
public:
    FileJobLog()
    {
        nerova::setLogSink([this](nerova::LogLevel, std::string_view line) {
            if (!line.starts_with("[filejob]"))
                return;
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~FileJobLog() { nerova::setLogSink(nullptr); }
    [[nodiscard]] std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // A line that starts with `prefix` and mentions `text`.
    [[nodiscard]] bool hasStarting(const std::string& prefix, const std::string& text = {}) const
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
            return line.starts_with(prefix) && line.find(text) != std::string::npos;
        });
    }
    [[nodiscard]] bool has(const std::string& line) const
    {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Processes events until `done` holds or the time is up.
template <class Pred>
bool waitFor(Pred done, int timeoutMs = 10000)
{
    return waitUntil(done, timeoutMs);
}

class RecordingNotifier final : public DoneNotifier {
public:
    void post(const QString& title, const QString& body) override { posts.push_back({title, body}); }
    std::vector<std::pair<QString, QString>> posts;
};

// A queue over a host whose answers the test sets and whose calls it reads.
struct QueueHarness {
    FileJobSettings settings;
    std::vector<QString> toasts;
    int filesShown = 0;
    int diarizationAsked = 0;
    // Where jobs save their records (in memory; `failWith` fails every write).
    std::unique_ptr<MemoryRecordPort> port = std::make_unique<MemoryRecordPort>();
    bool notifyDone = false;
    QDateTime clock = QDateTime(QDate(2026, 3, 10), QTime(14, 5, 0));
    RecognizerMaker engines;
    std::shared_ptr<RecordingNotifier> recorded = std::make_shared<RecordingNotifier>();
    std::shared_ptr<DoneNotifier> notifier = recorded;
    std::shared_ptr<DiarizerFactory> diarizers = std::make_shared<DiarizerFactory>();
    // The texts, the toaster and the sound settings (held apart: a harness moves).
    std::unique_ptr<TestFeatureContext> feature = std::make_unique<TestFeatureContext>();
    std::unique_ptr<FileQueue> queue;

    QueueHarness()
    {
        settings.modelID = QStringLiteral("sensevoice-small");
        settings.modelName = QStringLiteral("SenseVoice Small");
        settings.engine.modelID = settings.modelID;
        settings.engine.language = UILanguage::en;
    }

    QueueHarness(QueueHarness&&) = default;
    QueueHarness& operator=(QueueHarness&&) = default;
    ~QueueHarness() { stop(); }

    // Drops the queue and waits until the work it left behind has wound down.
    void stop()
    {
        queue.reset();
        EXPECT_TRUE(waitForBackgroundWork(30000));
    }

    FileQueue& make()
    {
        FileQueueHost host;
        host.settings = [this] { return settings; };
        host.ensureDiarizationModels = [this] { ++diarizationAsked; };
        host.showFiles = [this] { ++filesShown; };
        queue = std::make_unique<FileQueue>(std::move(host),
                                            FeatureContext{feature->texts, feature->feedback, [this] { return clock; }},
                                            *port, engines, notifier, diarizers);
        QObject::connect(&feature->toaster, &Toaster::changed, queue.get(), [this] {
            if (feature->toaster.visible())
                toasts.push_back(feature->toaster.text());
        });
        queue->setNotifyDone(notifyDone);
        queue->setFeedPause(std::chrono::milliseconds(0));
        // A failed save is saved again only when a test says so.
        queue->setRetryInterval(std::chrono::hours(1));
        return *queue;
    }

    [[nodiscard]] JobStatus status(int row) const { return queue->jobs().at(static_cast<std::size_t>(row)).status; }
    // No job running, and no record of one on its way to the disk.
    [[nodiscard]] bool idle() const { return !queue->runningJobId() && port->pending == 0; }
};

inline QUrl fileUrl(const fs::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace lodra::test

namespace lodra::test {

// `seconds` of a sine at `hz`, 16 kHz.
inline std::vector<float> tone(double seconds, double hz)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0.3F * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0));
    return out;
}

// A 300 Hz tone whose pitch wobbles by ±20 Hz five times a second: the
// generated diarization models hear it as one speaker and a high tone as
// another.
inline std::vector<float> wobble(double seconds)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        phase += 2 * M_PI * (300 + 20 * std::sin(2 * M_PI * 5 * t)) / 16000.0;
        out[i] = 0.3F * static_cast<float>(std::sin(phase));
    }
    return out;
}

// Two voices taking turns: A for 7 s, B for 6 s, A for 7 s (320,000 samples).
inline std::vector<float> twoVoices()
{
    std::vector<float> audio = wobble(7.0);
    const auto b = tone(6.0, 2500);
    audio.insert(audio.end(), b.begin(), b.end());
    const auto a = wobble(7.0);
    audio.insert(audio.end(), a.begin(), a.end());
    return audio;
}

inline fs::path onnxFixture(const std::string& name)
{
    return fixturesDir() / "onnx" / name;
}

inline std::optional<DiarizerModelFiles> fixtureDiarizerModels()
{
    return diarizerModelFiles(onnxFixture("diar-segmentation"), onnxFixture("diar-embedding"));
}

} // namespace lodra::test
