#include "Nerova/engines/speaker_diarizer.h"

#include "Nerova/core/log.h"
#include "Nerova/engines/sherpa_c_strings.h"
#include "Nerova/engines/sherpa_model_check.h"
#include "Nerova/engines/sherpa_model_object.h"
#include "Nerova/engines/sherpa_onnx_c_api.h"
#include "Nerova/engines/transcription_types.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

namespace nerova {

SpeakerDiarizer::SpeakerDiarizer(const std::filesystem::path& segmentationModel,
                                 const std::filesystem::path& embeddingModel, int numThreads,
                                 std::optional<int> numSpeakers, float threshold)
{
    try {
        model_check::segmentationModel(segmentationModel);
        model_check::embeddingModel(embeddingModel);
    } catch (const ModelCheckError& e) {
        throw TranscriptionError::backend(ErrorReason::diarizerCreationFailed, e.detail());
    }

    CStrings strings;
    SherpaOnnxOfflineSpeakerDiarizationConfig config{};
    const char* cpu = strings.dup("cpu");
    config.segmentation.pyannote.model = strings.dup(segmentationModel.string());
    config.segmentation.num_threads = numThreads;
    config.segmentation.debug = 0;
    config.segmentation.provider = cpu;
    config.embedding.model = strings.dup(embeddingModel.string());
    config.embedding.num_threads = numThreads;
    config.embedding.debug = 0;
    config.embedding.provider = cpu;
    config.clustering.num_clusters = numSpeakers.value_or(-1);
    config.clustering.threshold = threshold;
    config.min_duration_on = 0.3f;
    config.min_duration_off = 0.5f;
    sd_ = SherpaModelObject<SherpaOnnxOfflineSpeakerDiarization>::create(
        "[diarizer] ", [&] { return SherpaOnnxCreateOfflineSpeakerDiarization(&config); });
    if (!sd_)
        throw TranscriptionError::backend(ErrorReason::diarizerCreationFailed, segmentationModel.filename().string() + ", "
                                                                                 + embeddingModel.filename().string());
}

SpeakerDiarizer::~SpeakerDiarizer()
{
    // Runs after any work item still queued.
    if (sd_)
        queue_.run([this] { sd_.reset(); });
}

namespace {

std::vector<SpeakerDiarizer::Turn> runDiarization(const SherpaOnnxOfflineSpeakerDiarization* sd,
                                                  const std::vector<float>& samples)
{
    std::vector<SpeakerDiarizer::Turn> turns;
    const SherpaOnnxOfflineSpeakerDiarizationResult* result = nullptr;
    try {
        result = SherpaOnnxOfflineSpeakerDiarizationProcess(sd, samples.data(), static_cast<int32_t>(samples.size()));
    } catch (const std::exception& e) {
        logWarning(std::string("[diarizer] ") + e.what());
        throw TranscriptionError::backend(ErrorReason::diarizerFailed, e.what());
    }
    if (!result)
        return turns;
    int32_t count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
    if (count > 0) {
        if (const auto* segments = SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result)) {
            turns.reserve(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                turns.push_back({segments[i].start, segments[i].end, segments[i].speaker});
            SherpaOnnxOfflineSpeakerDiarizationDestroySegment(segments);
        }
    }
    SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
    return turns;
}

} // namespace

std::vector<SpeakerDiarizer::Turn> SpeakerDiarizer::diarize(std::vector<float> samples, std::stop_token stop)
{
    return diarizeShared(std::make_shared<const std::vector<float>>(std::move(samples)), std::move(stop));
}

std::vector<SpeakerDiarizer::Turn> SpeakerDiarizer::diarizeShared(std::shared_ptr<const std::vector<float>> samples,
                                                            std::stop_token stop)
{
    if (!samples || samples->empty())
        return {};
    if (samples->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        logWarning("[diarizer] recording too long to diarize: " + std::to_string(samples->size()) + " samples");
        return {};
    }

    // The one-shot completion the work item fills; shared, so a caller that
    // stops waiting can leave while the work item finishes.
    struct Completion {
        std::mutex mutex;
        std::condition_variable_any done;
        std::optional<std::vector<Turn>> turns;
        std::exception_ptr error;
    };
    auto completion = std::make_shared<Completion>();
    queue_.post([sd = sd_.get(), completion, samples = std::move(samples)] {
        std::vector<Turn> turns;
        std::exception_ptr error;
        try {
            turns = runDiarization(sd, *samples);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(completion->mutex);
            completion->turns = std::move(turns);
            completion->error = error;
        }
        completion->done.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    if (!completion->done.wait(lock, stop, [&] { return completion->turns.has_value(); }))
        return {};
    if (completion->error)
        std::rethrow_exception(completion->error);
    return std::move(*completion->turns);
}

std::vector<std::vector<float>> SpeakerDiarizer::embeddings(const std::filesystem::path& embeddingModel,
                                                             const std::vector<std::vector<float>>& stretches)
{
    try {
        model_check::embeddingModel(embeddingModel);
    } catch (const ModelCheckError& e) {
        throw TranscriptionError::backend(ErrorReason::diarizerCreationFailed, e.detail());
    }
    CStrings strings;
    SherpaOnnxSpeakerEmbeddingExtractorConfig config{};
    config.model = strings.dup(embeddingModel.string());
    config.num_threads = 1;
    config.provider = strings.dup("cpu");
    const auto held = SherpaModelObject<SherpaOnnxSpeakerEmbeddingExtractor>::create(
        "[diarizer] ", [&] { return SherpaOnnxCreateSpeakerEmbeddingExtractor(&config); });
    if (!held)
        throw TranscriptionError::backend(ErrorReason::diarizerCreationFailed, embeddingModel.filename().string());
    const SherpaOnnxSpeakerEmbeddingExtractor* extractor = held.get();

    std::vector<std::vector<float>> prints;
    try {
        const int32_t dim = SherpaOnnxSpeakerEmbeddingExtractorDim(extractor);
        for (const auto& stretch : stretches) {
            const SherpaOnnxOnlineStream* stream = SherpaOnnxSpeakerEmbeddingExtractorCreateStream(extractor);
            if (!stream)
                throw TranscriptionError::backend(ErrorReason::diarizerFailed, "no stream");
            struct StreamGuard {
                const SherpaOnnxOnlineStream* s;
                ~StreamGuard() { SherpaOnnxDestroyOnlineStream(s); }
            } streamGuard{stream};
            SherpaOnnxOnlineStreamAcceptWaveform(stream, 16000, stretch.data(),
                                                 static_cast<int32_t>(std::min<size_t>(stretch.size(), INT32_MAX)));
            SherpaOnnxOnlineStreamInputFinished(stream);
            if (dim <= 0 || !SherpaOnnxSpeakerEmbeddingExtractorIsReady(extractor, stream))
                throw TranscriptionError::backend(ErrorReason::diarizerFailed, "no voiceprint for the audio");
            const float* v = SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(extractor, stream);
            if (!v)
                throw TranscriptionError::backend(ErrorReason::diarizerFailed, "no voiceprint for the audio");
            prints.emplace_back(v, v + dim);
            SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(v);
        }
    } catch (const TranscriptionError&) {
        throw;
    } catch (const std::exception& e) {
        throw TranscriptionError::backend(ErrorReason::diarizerFailed, e.what());
    }
    return prints;
}

std::optional<int> SpeakerDiarizer::speaker(double from, double to, const std::vector<Turn>& turns)
{
    if (turns.empty())
        return std::nullopt;
    const Turn* best = nullptr;
    double bestOverlap = 0;
    for (const auto& turn : turns) {
        double overlap = std::min(turn.end, to) - std::max(turn.start, from);
        if (overlap > 0 && (!best || overlap > bestOverlap)) {
            best = &turn;
            bestOverlap = overlap;
        }
    }
    if (best)
        return best->speaker;
    if (turns.size() == 1)
        return turns.front().speaker;
    double mid = (from + to) * 0.5;
    auto distance = [mid](const Turn& t) {
        if (mid < t.start)
            return t.start - mid;
        if (mid > t.end)
            return mid - t.end;
        return 0.0;
    };
    best = &turns.front();
    double bestDistance = distance(*best);
    for (const auto& turn : turns) {
        double d = distance(turn);
        if (d < bestDistance) {
            best = &turn;
            bestDistance = d;
        }
    }
    return best->speaker;
}

} // namespace nerova
