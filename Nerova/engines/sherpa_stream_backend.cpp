#include "Nerova/engines/sherpa_stream_backend.h"

#include "Nerova/engines/sample_buffer.h"
#include "Nerova/engines/sample_feeder.h"
#include "Nerova/engines/serial_queue.h"
#include "Nerova/engines/stream_clock.h"
#include "Nerova/engines/stream_cutting_policy.h"

namespace fs = std::filesystem;

namespace nerova {

// What a running transcription shares with the backend.
struct SherpaOnnxStreamBackend::Shared {
    Shared(fs::path folder, Kind kind, std::optional<std::string> language, std::optional<fs::path> punctuation)
        : provider(std::move(folder), kind, std::move(language), std::move(punctuation))
    {
    }
    RecognizerProvider provider;
    SerialQueue decodeQueue{decodeQueueLabel};
};

namespace {

std::string folderName(const fs::path& folder)
{
    fs::path normal = folder.lexically_normal();
    return (normal.has_filename() ? normal.filename() : normal.parent_path().filename()).string();
}

// Decodes a range with the recognizer, one work item on the decode queue at a
// time; the stream's thread waits for it (a decode that started completes
// even when the stream is cancelled meanwhile).
class QueueDecoder : public WindowDecoder {
public:
    QueueDecoder(std::shared_ptr<Recognizer> recognizer, SerialQueue& queue)
        : recognizer_(std::move(recognizer))
        , queue_(queue)
    {
    }

    DecodeResult decode(const DecodeRequest& request, std::stop_token) override
    {
        DecodeResult result;
        result.text = queue_.run([&] { return recognizer_->decode(request.samples); });
        return result;
    }

private:
    std::shared_ptr<Recognizer> recognizer_;
    SerialQueue& queue_;
};

} // namespace

SherpaOnnxStreamBackend::SherpaOnnxStreamBackend(const fs::path& folder, std::optional<Kind> kind,
                                                 std::optional<std::string> language,
                                                 std::optional<fs::path> punctuationModel, PartialDecodes partials)
    : language_(std::move(language))
    , partials_(partials)
{
    if (!kind)
        kind = detectKind(folder);
    if (!kind)
        throw TranscriptionError::backend(ErrorReason::unrecognizedModelFolder, folderName(folder));
    kind_ = *kind;
    shared_ = std::make_shared<Shared>(folder, kind_, language_, std::move(punctuationModel));
}

SherpaOnnxStreamBackend::~SherpaOnnxStreamBackend() = default;

void SherpaOnnxStreamBackend::warmUp(std::stop_token stop) { shared_->provider.recognizer(std::move(stop)); }

EventStream SherpaOnnxStreamBackend::transcribe(AudioStream audio, const TranscriptionOptions&)
{
    return spawnStream<TranscriptionEvent>(
        [shared = shared_, language = language_, config = segmenterConfig_, partials = partials_, clock = clock_,
         audio = std::move(audio)](Sender<TranscriptionEvent> out) mutable {
            const std::stop_token stop = out.stopToken();
            std::shared_ptr<Recognizer> recognizer = shared->provider.recognizer(stop);
            if (!recognizer || stop.stop_requested())
                return;

            auto buffer = std::make_shared<SampleBuffer>();
            SampleFeeder feeder(std::move(audio), buffer);

            QueueDecoder decoder(recognizer, shared->decodeQueue);
            CuttingPolicyHooks hooks;
            hooks.deliver = [&out](TranscriptionEvent event) { out.send(std::move(event)); };
            if (TextPunctuator* punctuator = recognizer->punctuator())
                hooks.polishFinal = [punctuator](std::string text) { return punctuator->punctuate(text); };
            CuttingPolicyVariant variant = CuttingPolicyVariant::sherpaOnnx(language);
            variant.partials = partials;
            StreamCuttingPolicy policy(config, std::move(variant), *clock, decoder, std::move(hooks));
            policy.run(*buffer, stop);
            feeder.cancel();
        });
}

} // namespace nerova
