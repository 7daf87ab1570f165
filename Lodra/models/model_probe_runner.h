#pragma once
// Runs a model's first load in a child process: the `lodra` program started
// with modelProbeArgument, the probe kind and the model's paths (see
// nerova::runModelProbe). Whatever the native libraries do to the child, the
// application hears a result: sound, refused (with the child's reason),
// crashed, timed out, or not started.
#include "Nerova/engines/model_probe.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QProcess;
class QTimer;

namespace lodra {

// The hidden first argument that turns the program into a probe.
inline constexpr const char* modelProbeArgument = "--probe-model";

struct ModelProbeRequest {
    nerova::ProbeKind kind = nerova::ProbeKind::recognizer;
    std::vector<std::filesystem::path> paths;

    friend bool operator==(const ModelProbeRequest&, const ModelProbeRequest&) = default;
};

struct ModelProbeResult {
    enum class Outcome { sound, refused, crashed, timedOut, notStarted };
    Outcome outcome = Outcome::sound;
    // refused: what the trial found; notStarted: the engines' module's
    // error, when that is why.
    nerova::ErrorInfo error;
    // crashed: its exit status or signal and the last line it wrote to its
    // error output; notStarted: why; otherwise empty.
    std::string detail;

    [[nodiscard]] bool isSound() const { return outcome == Outcome::sound; }
    friend bool operator==(const ModelProbeResult&, const ModelProbeResult&) = default;
};

// Main thread only. One probe runs at a time (a model's load can take
// gigabytes); later requests wait their turn. Destroying the runner kills a
// running child and drops the queue without calling back.
class ModelProbeRunner : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const ModelProbeResult&)>;

    // `program`: the executable to start (the running program in the
    // application, a stand-in in tests). `timeout`: how long a child may take
    // before it is killed (timedOut: that says nothing of the model, which
    // a busy machine loads slowly).
    ModelProbeRunner(QString program, std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~ModelProbeRunner() override;

    // Queues a probe; `done` runs on the main thread with its result.
    void probe(ModelProbeRequest request, Done done);

    [[nodiscard]] bool isBusy() const { return current_ != nullptr; }

private:
    struct Job {
        ModelProbeRequest request;
        Done done;
    };
    void startNext();
    void finish(ModelProbeResult result);

    QString program_;
    std::chrono::milliseconds timeout_;
    std::deque<Job> queue_;
    std::unique_ptr<Job> current_;
    QProcess* process_ = nullptr;
    QTimer* timer_ = nullptr;
    bool timedOut_ = false;
};

} // namespace lodra
