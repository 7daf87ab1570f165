#pragma once
// Who spoke when: sherpa-onnx's offline speaker diarization (pyannote
// segmentation, a speaker-embedding model and clustering) over a whole
// recording, and a lookup from a stretch of time to its speaker.
#include "Nerova/engines/serial_queue.h"
#include "Nerova/engines/sherpa_model_object.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace nerova {

class SpeakerDiarizer {
public:
    struct Turn {
        double start = 0; // seconds from the first sample
        double end = 0;
        int speaker = 0; // the cluster index the diarization reports
        bool operator==(const Turn&) const = default;
    };

    // Checks both model files, then creates the native object. Throws
    // TranscriptionError::backend(diarizerCreationFailed) when a file is
    // missing or damaged (the detail then names the defect).
    // `numSpeakers` absent: the clustering threshold decides.
    SpeakerDiarizer(const std::filesystem::path& segmentationModel, const std::filesystem::path& embeddingModel,
                    int numThreads, std::optional<int> numSpeakers, float threshold);
    ~SpeakerDiarizer();
    SpeakerDiarizer(const SpeakerDiarizer&) = delete;
    SpeakerDiarizer& operator=(const SpeakerDiarizer&) = delete;

    // The turns of 16 kHz mono `samples`, sorted by start time; empty when
    // there are no samples, the library finds nothing, the input is longer
    // than the native count allows (2^31 − 1 samples) or `stop` is requested
    // first. Throws TranscriptionError::backend(diarizerFailed) when the
    // library fails (ONNX Runtime's errors). Blocks the caller; the work runs
    // on the diarizer's queue (one recording at a time) and owns its
    // samples, so a caller that stops waiting leaves nothing dangling. Any
    // thread.
    std::vector<Turn> diarize(std::vector<float> samples, std::stop_token stop = {});
    // The same over samples the caller keeps using afterwards (no copy; the
    // work item holds a reference until it has run).
    std::vector<Turn> diarizeShared(std::shared_ptr<const std::vector<float>> samples, std::stop_token stop = {});

    // The speaker of [from, to]: the turn overlapping it most (ties to the
    // earlier turn); with no overlap, the only turn, or the turn nearest to
    // the midpoint (ties to the earlier turn). nullopt without turns. Pure.
    static std::optional<int> speaker(double from, double to, const std::vector<Turn>& turns);

    // The voiceprint of each stretch of 16 kHz mono audio by the
    // speaker-embedding model alone (the diarization runs it only on speech
    // it has found; a trial runs it regardless). Checks the file first.
    // Throws TranscriptionError::backend: diarizerCreationFailed (the file
    // is refused or the library will not load it), diarizerFailed (the
    // library's error while it runs, or no voiceprint for a stretch).
    static std::vector<std::vector<float>> embeddings(const std::filesystem::path& embeddingModel,
                                                      const std::vector<std::vector<float>>& stretches);

private:
    SherpaModelObject<SherpaOnnxOfflineSpeakerDiarization> sd_;
    SerialQueue queue_{"nerova.diarizer"};
};

} // namespace nerova
