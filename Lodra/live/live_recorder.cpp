#include "Lodra/live/live_recorder.h"

#include "Nerova/engines/native_engines.h"

#include <pthread.h>

#include <memory>
#include <system_error>

namespace lodra {

std::pair<std::shared_ptr<LiveRecorder>, nerova::Stream<std::int64_t>> LiveRecorder::start(std::filesystem::path file)
{
    auto [input, samples] = nerova::makeChannel<std::vector<float>>();
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<LiveRecorder> recorder(new LiveRecorder(input, abandoned));
    auto progress = nerova::spawnStream<std::int64_t>(
        [file = std::move(file), samples = std::move(samples), abandoned](const nerova::Sender<std::int64_t>& out) mutable {
            pthread_setname_np(pthread_self(), "lodra-recorder");
            auto isAbandoned = [&] { return abandoned->load(); };
            std::unique_ptr<nerova::RecordingSink> writer = nerova::nativeEngines().writeRecording(file);
            std::int64_t reported = 0;
            // A dropped progress stream (an abandoned session) still gets
            // its file closed with what it was given.
            while (auto chunk = samples.next(out.stopToken())) {
                if (isAbandoned())
                    break;
                writer->append(*chunk);
                if (writer->samplesInFile() != reported) {
                    reported = writer->samplesInFile();
                    out.send(reported);
                }
            }
            if (isAbandoned()) {
                writer.reset();
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
                return;
            }
            writer->finish();
            out.send(writer->samplesInFile());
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
