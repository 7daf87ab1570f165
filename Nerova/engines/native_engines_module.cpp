// The engines' module: native_engines.h over the engines' own classes.
#include "Nerova/engines/native_engines.h"

#include "Nerova/core/module_stamp.h"
#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/audio_file_source.h"
#include "Nerova/engines/mic_source.h"
#include "Nerova/engines/model_probe.h"
#include "Nerova/engines/recording_reader.h"
#include "Nerova/engines/recording_writer.h"
#include "Nerova/engines/sherpa_stream_backend.h"
#include "Nerova/engines/whisper_backend.h"
#include "Nerova/engines/whisper_stream_backend.h"
#include "Nerova/models/multi_source_downloader.h"

#include "stamps/engines_stamp.h"

// The interface this module was built against, which its loader checks first.
NEROVA_MODULE_INTERFACE(LODRA_STAMP_ENGINES);

namespace nerova {
namespace {

namespace fs = std::filesystem;

class WrittenRecording final : public RecordingSink {
public:
    WrittenRecording(const fs::path& file, RecordingWriter::Options options)
        : writer_(file, std::move(options))
    {
    }
    void append(std::span<const float> samples) override { writer_.append(samples); }
    void finish() override { writer_.finish(); }
    bool retry() override { return writer_.retry(); }
    [[nodiscard]] bool diskFailing() const override { return writer_.diskFailing(); }
    [[nodiscard]] int diskError() const override { return writer_.diskError(); }
    [[nodiscard]] bool complete() const override { return writer_.complete(); }
    [[nodiscard]] std::int64_t samplesInFile() const override { return writer_.samplesInFile(); }

private:
    RecordingWriter writer_;
};

class ModuleEngines final : public NativeEngines {
public:
    std::shared_ptr<TranscriptionEngine> systemSpeech() const override
    {
        return std::make_shared<AppleSpeechBackend>();
    }

    std::optional<SherpaOnnxKind> sherpaKind(const fs::path& folder) const override
    {
        return SherpaOnnxStreamBackend::detectKind(folder);
    }

    std::shared_ptr<TranscriptionEngine> sherpa(const fs::path& folder, SherpaOnnxKind kind,
                                                const std::optional<fs::path>& punctuationModel,
                                                bool partialTexts) const override
    {
        return std::make_shared<SherpaOnnxStreamBackend>(folder, kind, std::nullopt, punctuationModel,
                                                         partialTexts ? PartialDecodes::on : PartialDecodes::off);
    }

    std::shared_ptr<TranscriptionEngine> whisperStream(const fs::path& folder, const std::string& language,
                                                       const std::optional<std::string>& prompt,
                                                       std::optional<std::chrono::milliseconds> watchdog) const override
    {
        WhisperTuning tuning;
        tuning.watchdog = watchdog;
        return std::make_shared<WhisperStreamBackend>(folder, language, prompt, tuning);
    }

    std::shared_ptr<TranscriptionEngine> whisperFile(const fs::path& folder, const std::string& language,
                                                     const std::optional<std::string>& prompt) const override
    {
        return std::make_shared<WhisperBackend>(folder, WhisperSegmentOutput{language, prompt});
    }

    AudioStream loadAudioFile(const fs::path& file, int chunkSize) const override
    {
        return AudioFileSource::load(file, chunkSize);
    }

    std::optional<double> audioFileDuration(const fs::path& file) const override
    {
        return AudioFileSource::duration(file);
    }

    std::optional<double> mediaFileLength(const fs::path& file) const override
    {
        return AudioFileSource::mediaLength(file);
    }

    void captureMicrophone(const Sender<AudioChunk>& out) const override
    {
        MicSource mic;
        AudioStream chunks = mic.start();
        while (auto chunk = chunks.next(out.stopToken()))
            if (!out.send(std::move(*chunk)))
                break;
        mic.stop();
    }

    std::unique_ptr<RecordingSink> writeRecording(const fs::path& file, DiskFaults faults) const override
    {
        RecordingWriter::Options options;
        options.faults = std::move(faults);
        return std::make_unique<WrittenRecording>(file, std::move(options));
    }

    std::int64_t remuxRecording(RegularFile source, const fs::path& target) const override
    {
        return nerova::remuxRecording(std::move(source), target);
    }

    std::int64_t recordingSamples(RegularFile source) const override
    {
        return nerova::recordingSamples(std::move(source));
    }

    std::int64_t decodeRecording(RegularFile source, std::int64_t from,
                                 const std::function<bool(std::span<const float>)>& sink) const override
    {
        return nerova::decodeRecording(std::move(source), from, sink);
    }

    std::vector<float> decodeRecording(RegularFile source) const override
    {
        return nerova::decodeRecording(std::move(source));
    }

    std::shared_ptr<SpeakerDiarizer> diarizer(const fs::path& segmentationModel, const fs::path& embeddingModel,
                                              int numThreads, std::optional<int> numSpeakers,
                                              float threshold) const override
    {
        return std::make_shared<SpeakerDiarizer>(segmentationModel, embeddingModel, numThreads, numSpeakers,
                                                 threshold);
    }

    std::vector<SpeakerDiarizer::Turn> diarize(SpeakerDiarizer& diarizer,
                                               std::shared_ptr<const std::vector<float>> samples,
                                               std::stop_token stop) const override
    {
        return diarizer.diarizeShared(std::move(samples), std::move(stop));
    }

    std::optional<int> speaker(double from, double to, const std::vector<SpeakerDiarizer::Turn>& turns) const override
    {
        return SpeakerDiarizer::speaker(from, to, turns);
    }

    std::shared_ptr<ModelDownloading> modelDownloader(const fs::path& stagingRoot, const std::string& whisperRepo,
                                                      int maxConcurrent) const override
    {
        return std::make_shared<MultiSourceModelDownloader>(stagingRoot, whisperRepo, maxConcurrent);
    }

    int runModelProbe(const std::vector<std::string>& args, std::ostream& out) const override
    {
        return nerova::runModelProbe(args, out);
    }
};

} // namespace
} // namespace nerova

extern "C" const nerova::NativeEngines* nerovaEnginesModule()
{
    static const nerova::ModuleEngines engines;
    return &engines;
}
