#pragma once
// Running files through the application's file queue for the benchmarks of
// this folder: a queue over a host that saves nothing, waiting on its own
// signals (the main thread sleeps while the jobs run), with the process's
// CPU time, wall time and resident memory around it.
#include "Lodra/core/feedback.h"
#include "Lodra/core/toaster.h"
#include "Lodra/core/ui_texts.h"
#include "Lodra/files/file_queue.h"

#include "common/measure.h"
#include "support/memory_record_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace lodra::bench {

struct QueueRunOptions {
    // The file model's settings; the recognizer comes from `engines`.
    RecognizerRequest request;
    RecognizerMaker engines;
    // Watch the main thread with a 5 ms timer for its longest stall (costs
    // wake-ups: leave off when CPU time is measured).
    bool probeStalls = false;
    // Sample the resident memory every 250 ms.
    bool sampleMemory = false;
};

struct QueueRun {
    double seconds = 0;
    double cpuSeconds = 0; // every thread of the process
    double longestStallMs = 0;
    long peakRssKiB = 0;
    int done = 0;
    int failed = 0;
    std::vector<TranscriptRecord> records;
};

inline QueueRun runQueue(const std::vector<std::filesystem::path>& files, const QueueRunOptions& options)
{
    test::MemoryRecordPort port;
    FileQueueHost host;
    host.settings = [&] {
        FileJobSettings s;
        s.modelID = options.request.modelID;
        s.modelName = options.request.modelID;
        s.engine = options.request;
        return s;
    };
    host.ensureDiarizationModels = [] {};
    host.showFiles = [] {};
    UiTexts texts(UILanguage::en, nullptr);
    Toaster toaster(2600);
    Feedback feedback(toaster, nullptr);
    QueueRun run;
    {
        FileQueue queue(std::move(host), FeatureContext{texts, feedback, [] { return QDateTime::currentDateTime(); }},
                        port, options.engines, nullptr, std::make_shared<DiarizerFactory>());

        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            run.longestStallMs = std::max(run.longestStallMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 5.0);
            sinceTick.restart();
        });
        QTimer memory;
        QObject::connect(&memory, &QTimer::timeout, [&] { run.peakRssKiB = std::max(run.peakRssKiB, rssKiB()); });

        // Every job has ended once none is queued or working.
        auto finished = [&] {
            return std::none_of(queue.jobs().begin(), queue.jobs().end(), [](const FileJob& job) {
                return job.status.kind == JobStatus::Kind::queued || job.status.kind == JobStatus::Kind::working;
            });
        };
        QEventLoop loop;
        QObject::connect(&queue, &FileQueue::jobsChanged, &loop, [&] {
            if (finished())
                loop.quit();
        });

        QList<QUrl> urls;
        for (const auto& file : files)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        sinceTick.start();
        if (options.probeStalls)
            probe.start(5);
        if (options.sampleMemory)
            memory.start(250);
        queue.enqueue(urls);
        if (!finished())
            loop.exec();
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.cpuSeconds = processCpuSeconds() - cpuBefore;
        for (const auto& job : queue.jobs())
            (job.status.kind == JobStatus::Kind::done ? run.done : run.failed)++;
    }
    // Oldest first.
    run.records.assign(port.records.rbegin(), port.records.rend());
    return run;
}

} // namespace lodra::bench
