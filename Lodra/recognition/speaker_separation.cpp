#include "Lodra/recognition/speaker_separation.h"

#include "Nerova/core/log.h"
#include "Nerova/engines/native_engines.h"
#include "Nerova/engines/transcription_types.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace lodra {

std::optional<DiarizerModelFiles> diarizerModelFiles(const std::optional<std::filesystem::path>& segmentationFolder,
                                                     const std::optional<std::filesystem::path>& embeddingFolder)
{
    if (!segmentationFolder || !embeddingFolder)
        return std::nullopt;
    return DiarizerModelFiles{*segmentationFolder / nerova::model_files::segmentationModel,
                              *embeddingFolder / nerova::model_files::embeddingModel};
}

DiarizerFactory::DiarizerFactory()
    : DiarizerFactory([](const DiarizerModelFiles& files) {
        return nerova::nativeEngines().diarizer(files.segmentation, files.embedding, diarizerThreads, std::nullopt,
                                                diarizerThreshold);
    })
{
}

DiarizerFactory::DiarizerFactory(Builder builder)
    : builder_(std::move(builder))
{
}

std::shared_ptr<nerova::SpeakerDiarizer> DiarizerFactory::diarizer(const std::optional<DiarizerModelFiles>& files)
{
    std::lock_guard lock(mutex_);
    if (cached_)
        return cached_;
    if (!files)
        return nullptr;
    try {
        cached_ = builder_(*files);
    } catch (const std::exception& e) {
        nerova::logWarning(std::string("[diarizer] not built: ") + e.what());
    }
    return cached_;
}

std::optional<std::vector<nerova::SpeakerDiarizer::Turn>>
separateSpeakers(nerova::SpeakerDiarizer& diarizer, std::shared_ptr<const std::vector<float>> samples,
                 std::stop_token stop)
{
    auto turns = nerova::nativeEngines().diarize(diarizer, std::move(samples), stop);
    if (stop.stop_requested())
        return std::nullopt;
    std::set<int> speakers;
    for (const auto& turn : turns)
        speakers.insert(turn.speaker);
    if (speakers.size() < static_cast<std::size_t>(speakersNeeded))
        return std::nullopt;
    return mergeSpeakerTurns(turns);
}

std::optional<std::pair<std::size_t, std::size_t>> turnSampleRange(const nerova::SpeakerDiarizer::Turn& turn,
                                                                   std::size_t sampleCount)
{
    constexpr double rate = nerova::AudioFormat::sampleRate;
    // Truncation toward zero, as for any sample index taken from a time.
    const double lo = std::max(0.0, std::trunc((turn.start - turnPaddingSeconds) * rate));
    const double hi = std::min(static_cast<double>(sampleCount), std::trunc((turn.end + turnPaddingSeconds) * rate));
    if (!(lo < hi))
        return std::nullopt;
    return std::pair{static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

} // namespace lodra
