#include "Nerova/engines/speaker_diarizer.h"

#include "Nerova/core/log.h"
#include "Nerova/engines/sherpa_c_strings.h"
#include "Nerova/engines/sherpa_model_check.h"
#include "Nerova/engines/sherpa_native_create.h"
#include "Nerova/engines/sherpa_onnx_c_api.h"
#include "Nerova/engines/transcription_types.h"

#include <algorithm>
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
    sd_ = createNative("[diarizer] ", [&] { return SherpaOnnxCreateOfflineSpeakerDiarization(&config); });
    if (!sd_)
        throw TranscriptionError::backend(ErrorReason::diarizerCreationFailed, segmentationModel.filename().string() + ", "
                                                                                 + embeddingModel.filename().string());
}

SpeakerDiarizer::~SpeakerDiarizer()
{
    if (sd_) {
        auto* sd = sd_;
        // Runs after any work item still queued.
        queue_.run([sd] { SherpaOnnxDestroyOfflineSpeakerDiarization(sd); });
    }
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
        return turns;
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
    };
    auto completion = std::make_shared<Completion>();
    queue_.post([sd = sd_, completion, samples = std::move(samples)] {
        auto turns = runDiarization(sd, *samples);
        {
            std::lock_guard lock(completion->mutex);
            completion->turns = std::move(turns);
        }
        completion->done.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    if (!completion->done.wait(lock, stop, [&] { return completion->turns.has_value(); }))
        return {};
    return std::move(*completion->turns);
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
