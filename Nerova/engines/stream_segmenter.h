#pragma once
// Energy-based speech/non-speech classification of a running 16 kHz stream,
// one block (100 ms by default) at a time, against an adaptive noise floor
// with hysteresis. The segmenter keeps the whole block history of one stream
// so that the cutting policy can ask where speech starts, how much speech a
// stretch holds and where it is quietest.
//
// Block indexes count from the first block of the stream and are never reset:
// block k covers the absolute samples k * blockSamples up to
// (k + 1) * blockSamples - 1. All ranges are half-open [from, to) and every
// query clamps its bounds to the history, so any pair of integers is valid.
//
// A plain value, not thread-safe: one owner (a backend's stream loop) mutates
// it. Nothing here fails once constructed.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nerova {

class StreamSegmenter {
public:
    // The tuning shared by both streaming backends; they use the defaults.
    struct Config {
        int blockSamples = 1600;            // samples per block; must be positive
        float absoluteSpeechFloor = 0.006f; // RMS needed to enter speech, whatever the floor
        float enterFactor = 3.0f;           // x noise floor to enter speech
        float exitFactor = 1.8f;            // x noise floor to stay in speech
        float noiseFloorLower = 0.0015f;    // the noise floor is clamped into
        float noiseFloorUpper = 0.015f;     //   [noiseFloorLower, noiseFloorUpper]
        int pauseCommitBlocks = 7;          // non-speech run that ends a segment
        int minSpeechBlocks = 2;            // speech a segment needs before a cut
        int softCapBlocks = 110;            // segment length from which a valley is sought
        int hardCapBlocks = 150;            // segment length from which a cut is forced
        int preRollBlocks = 3;              // blocks kept before the first speech block
        int cutPadBlocks = 3;               // blocks of a pause kept at a segment's end
        int minValleyQuietBlocks = 2;       // shortest non-speech run that is a valley
        int minCutOffsetBlocks = 30;        // earliest cut point after a segment's start

        // Empty when usable; otherwise a message naming the field at fault.
        [[nodiscard]] std::string validate() const;
        bool operator==(const Config&) const = default;
    };

    // With the default Config.
    StreamSegmenter();
    // Throws std::invalid_argument when config.validate() reports a fault.
    explicit StreamSegmenter(Config config);

    // Adds samples and processes every whole block that results; the rest
    // waits in the pending samples for the next call.
    void append(std::span<const float> samples);

    // Appends one block with RMS energy `energy`: updates the noise floor and
    // the hysteresis, then records the block's energy, flag and prefix entry.
    void push(float energy);

    // Number of speech blocks among blocks [from, to).
    [[nodiscard]] std::int64_t speechBlocks(std::int64_t from, std::int64_t to) const;
    // Middle block of the longest non-speech run in [from, to) (the earlier
    // run on ties), absent when that run is shorter than minValleyQuietBlocks.
    [[nodiscard]] std::optional<std::int64_t> quietValleyMidpoint(std::int64_t from, std::int64_t to) const;
    // Lowest-energy block in [from, to) (the first on ties), absent when the
    // clamped range is empty.
    [[nodiscard]] std::optional<std::int64_t> minEnergyBlock(std::int64_t from, std::int64_t to) const;
    // Non-speech blocks at the end of the history, not counting blocks before
    // `since` (a negative `since` counts from block 0).
    [[nodiscard]] std::int64_t trailingSilenceBlocks(std::int64_t since) const;

    // Number of whole blocks so far (N).
    [[nodiscard]] std::int64_t blockCount() const { return static_cast<std::int64_t>(energies_.size()); }
    [[nodiscard]] bool isSpeech(std::int64_t block) const { return speech_[static_cast<size_t>(block)]; }

    [[nodiscard]] const Config& config() const { return config_; }
    [[nodiscard]] float noiseFloor() const { return noiseFloor_; }
    [[nodiscard]] const std::vector<float>& energies() const { return energies_; }
    [[nodiscard]] const std::vector<bool>& speech() const { return speech_; }
    [[nodiscard]] const std::vector<std::int64_t>& speechPrefix() const { return speechPrefix_; }
    [[nodiscard]] bool inSpeech() const { return inSpeech_; }
    [[nodiscard]] const std::vector<float>& pending() const { return pending_; }
    [[nodiscard]] const std::vector<float>& secondMinima() const { return secondMinima_; }
    [[nodiscard]] float currentSecondMin() const { return currentSecondMin_; }
    [[nodiscard]] int blocksIntoSecond() const { return blocksIntoSecond_; }

    // Blocks per noise-floor group (one second) and groups remembered.
    static constexpr int blocksPerGroup = 10;
    static constexpr size_t groupsKept = 6;

private:
    Config config_;
    float noiseFloor_;
    std::vector<float> energies_;
    std::vector<bool> speech_;
    std::vector<std::int64_t> speechPrefix_{0};
    bool inSpeech_ = false;
    std::vector<float> pending_;
    std::vector<float> secondMinima_;
    float currentSecondMin_ = std::numeric_limits<float>::max();
    int blocksIntoSecond_ = 0;
};

} // namespace nerova
