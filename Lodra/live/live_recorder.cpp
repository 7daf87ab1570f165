#include "Lodra/live/live_recorder.h"

#include "Nerova/core/cancellable_sleep.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/engines/native_engines.h"

#include <QLoggingCategory>

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {

namespace {
// How often a failing disk is tried again.
constexpr auto retryEvery = std::chrono::milliseconds(500);
} // namespace

std::pair<std::shared_ptr<LiveRecorder>, nerova::Stream<RecorderProgress>> LiveRecorder::start(
    std::filesystem::path file, nerova::DiskFaults faults)
{
    auto [input, samples] = nerova::makeChannel<std::vector<float>>();
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<LiveRecorder> recorder(new LiveRecorder(input, abandoned));
    auto progress = nerova::spawnStream<RecorderProgress>(
        [file = std::move(file), samples = std::move(samples), abandoned,
         faults = std::move(faults)](const nerova::Sender<RecorderProgress>& out) mutable {
            pthread_setname_np(pthread_self(), "lodra-recorder");
            auto isAbandoned = [&] { return abandoned->load(); };
            std::unique_ptr<nerova::RecordingSink> writer =
                nerova::nativeEngines().writeRecording(file, std::move(faults));
            RecorderProgress reported;
            bool closing = false; // every sample taken, the file to be closed
            // Why the disk refuses it, asked of the disk once per errno.
            int seenError = 0;
            std::error_code why;
            auto report = [&] {
                RecorderProgress now{.samplesInFile = writer->samplesInFile(),
                                     .diskFailing = writer->diskFailing(),
                                     .heldBack = closing && !writer->complete()};
                if (now.diskFailing) {
                    if (std::exchange(seenError, writer->diskError()) != writer->diskError() || !why)
                        why = nerova::diskErrorAt(std::error_code(writer->diskError(), std::generic_category()),
                                                  file.parent_path());
                    now.diskError = why;
                }
                if (now.diskFailing != reported.diskFailing) {
                    if (now.diskFailing)
                        qCWarning(lcLive) << "[live] the disk refuses the recording; its audio is kept and tried again:"
                                          << std::strerror(writer->diskError());
                    else
                        qCInfo(lcLive) << "[live] the recording is written again";
                }
                if (now != reported) {
                    reported = now;
                    out.send(now);
                }
            };
            report();
            // A dropped progress stream (an abandoned session) still gets
            // its file closed with what it was given.
            for (;;) {
                bool timedOut = false;
                auto chunk = writer->diskFailing()
                    ? samples.nextBefore(std::chrono::steady_clock::now() + retryEvery, timedOut, out.stopToken())
                    : samples.next(out.stopToken());
                if (timedOut) {
                    writer->retry(); // paused: no audio comes to try again with
                    report();
                    continue;
                }
                if (!chunk || isAbandoned())
                    break;
                writer->append(*chunk);
                report();
            }
            auto removeFile = [&] {
                writer.reset();
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
            };
            if (isAbandoned()) {
                removeFile();
                return;
            }
            writer->finish();
            closing = true;
            report();
            // The session waits for its file: it is tried until the disk
            // takes it, or the session is dropped.
            while (!writer->complete() && !isAbandoned() && nerova::cancellableSleep(out.stopToken(), retryEvery)) {
                writer->retry();
                report();
            }
            // Abandoned while the disk still held its end back: it goes too.
            if (isAbandoned() && !writer->complete())
                removeFile();
        });
    return {std::move(recorder), std::move(progress)};
}

void LiveRecorder::append(std::vector<float> samples)
{
    if (!*abandoned_)
        input_.send(std::move(samples));
}

void LiveRecorder::finish()
{
    input_.finish();
}

void LiveRecorder::abandon()
{
    *abandoned_ = true;
    input_.finish();
}

} // namespace lodra
