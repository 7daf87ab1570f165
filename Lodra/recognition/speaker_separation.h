#pragma once
// Telling speakers apart in a whole recording: the diarizer built once from
// the two installed speaker-separation models and kept, the turns it finds
// cleaned up for labelling, and the stretch of samples each turn covers.
// File jobs and the live session's labelling pass share these.
#include "Lodra/recognition/speaker_turns.h"
#include "Nerova/engines/model_files.h"
#include "Nerova/engines/speaker_diarizer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace lodra {

// Recordings with more samples than this (3 hours at 16 kHz) are not diarized.
inline constexpr std::size_t diarizationSampleLimit = 172'800'000;
// Fewer distinct speakers than this: nothing to separate.
inline constexpr int speakersNeeded = 2;
// Added before and after each turn when its samples are cut out.
inline constexpr double turnPaddingSeconds = 0.15;
inline constexpr int diarizerThreads = 2;
inline constexpr float diarizerThreshold = 0.9F;

struct DiarizerModelFiles {
    std::filesystem::path segmentation;
    std::filesystem::path embedding;
};

// The two model files inside the installed folders; nullopt when either
// folder is missing.
std::optional<DiarizerModelFiles> diarizerModelFiles(const std::optional<std::filesystem::path>& segmentationFolder,
                                                     const std::optional<std::filesystem::path>& embeddingFolder);

// Builds the diarizer on first use and keeps it for its own lifetime. A
// build that fails (files missing or damaged) is not remembered, so a later
// call, after the models were installed, tries again. Thread-safe; building
// loads two models, so call it off the main thread.
class DiarizerFactory {
public:
    using Builder = std::function<std::shared_ptr<nerova::SpeakerDiarizer>(const DiarizerModelFiles&)>;
    // The default builder: the models with two threads, an open number of
    // speakers and the threshold above.
    DiarizerFactory();
    explicit DiarizerFactory(Builder builder);

    // The kept diarizer; else one built from `files` (none without files or
    // when building fails).
    std::shared_ptr<nerova::SpeakerDiarizer> diarizer(const std::optional<DiarizerModelFiles>& files);

private:
    Builder builder_;
    std::mutex mutex_;
    std::shared_ptr<nerova::SpeakerDiarizer> cached_;
};

// Diarizes `samples` (16 kHz mono) and returns the merged, renumbered turns;
// nullopt when fewer than two speakers are found or `stop` ended the wait.
std::optional<std::vector<nerova::SpeakerDiarizer::Turn>>
separateSpeakers(nerova::SpeakerDiarizer& diarizer, std::shared_ptr<const std::vector<float>> samples,
                 std::stop_token stop = {});

// The samples [first, last) of a turn widened by the padding on both sides
// and kept inside [0, sampleCount); nullopt when nothing is left.
std::optional<std::pair<std::size_t, std::size_t>> turnSampleRange(const nerova::SpeakerDiarizer::Turn& turn,
                                                                   std::size_t sampleCount);

} // namespace lodra
