#include "Nerova/engines/stream_segmenter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nerova {

std::string StreamSegmenter::Config::validate() const
{
    if (blockSamples < 1)
        return "blockSamples must be positive";
    if (!(noiseFloorLower > 0) || !(noiseFloorUpper >= noiseFloorLower))
        return "noiseFloorLower must be positive and not above noiseFloorUpper";
    if (pauseCommitBlocks < 1 || minSpeechBlocks < 1 || minValleyQuietBlocks < 1)
        return "pauseCommitBlocks, minSpeechBlocks and minValleyQuietBlocks must be positive";
    if (preRollBlocks < 0 || cutPadBlocks < 0 || minCutOffsetBlocks < 0)
        return "preRollBlocks, cutPadBlocks and minCutOffsetBlocks must not be negative";
    if (softCapBlocks < 1 || hardCapBlocks < softCapBlocks)
        return "softCapBlocks must be positive and hardCapBlocks at least softCapBlocks";
    return {};
}

StreamSegmenter::StreamSegmenter()
    : StreamSegmenter(Config{})
{
}

StreamSegmenter::StreamSegmenter(Config config)
    : config_(config)
    , noiseFloor_(2 * config.noiseFloorLower)
{
    if (auto fault = config_.validate(); !fault.empty())
        throw std::invalid_argument("StreamSegmenter::Config: " + fault);
}

void StreamSegmenter::append(std::span<const float> samples)
{
    const auto block = static_cast<size_t>(config_.blockSamples);
    // Whole blocks are read straight from the input once `pending` is used up,
    // so a long append copies only its remainder.
    size_t used = 0;
    if (!pending_.empty()) {
        const size_t take = std::min(block - pending_.size(), samples.size());
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
        used = take;
        if (pending_.size() < block)
            return;
    }
    auto energyOf = [block](const float* p) {
        float sum = 0.0f;
        for (size_t i = 0; i < block; ++i)
            sum += p[i] * p[i];
        return std::sqrt(sum / static_cast<float>(block));
    };
    if (!pending_.empty()) {
        push(energyOf(pending_.data()));
        pending_.clear();
    }
    while (samples.size() - used >= block) {
        push(energyOf(samples.data() + used));
        used += block;
    }
    pending_.assign(samples.begin() + static_cast<std::ptrdiff_t>(used), samples.end());
}

void StreamSegmenter::push(float energy)
{
    currentSecondMin_ = std::min(energy, currentSecondMin_);
    float c = currentSecondMin_;
    if (++blocksIntoSecond_ == blocksPerGroup) {
        if (secondMinima_.size() >= groupsKept)
            secondMinima_.erase(secondMinima_.begin());
        secondMinima_.push_back(currentSecondMin_);
        currentSecondMin_ = std::numeric_limits<float>::max();
        blocksIntoSecond_ = 0;
        c = std::min(energy, currentSecondMin_);
    }
    float m = c;
    for (float groupMin : secondMinima_)
        m = std::min(m, groupMin);
    noiseFloor_ = std::min(std::max(1.4f * m, config_.noiseFloorLower), config_.noiseFloorUpper);

    if (inSpeech_) {
        if (energy < std::max(config_.absoluteSpeechFloor * 0.7f, noiseFloor_ * config_.exitFactor))
            inSpeech_ = false;
    } else if (energy >= std::max(config_.absoluteSpeechFloor, noiseFloor_ * config_.enterFactor)) {
        inSpeech_ = true;
    }
    energies_.push_back(energy);
    speech_.push_back(inSpeech_);
    speechPrefix_.push_back(speechPrefix_.back() + (inSpeech_ ? 1 : 0));
}

std::int64_t StreamSegmenter::speechBlocks(std::int64_t from, std::int64_t to) const
{
    // Both bounds are clamped into [0, N], with hi never below lo.
    const std::int64_t n = blockCount();
    const std::int64_t lo = std::clamp<std::int64_t>(from, 0, n);
    const std::int64_t hi = std::clamp<std::int64_t>(to, lo, n);
    return speechPrefix_[static_cast<size_t>(hi)] - speechPrefix_[static_cast<size_t>(lo)];
}

std::optional<std::int64_t> StreamSegmenter::quietValleyMidpoint(std::int64_t from, std::int64_t to) const
{
    const std::int64_t lo = std::max<std::int64_t>(from, 0);
    const std::int64_t hi = std::min(to, blockCount());
    if (hi - lo < 1)
        return std::nullopt;
    std::int64_t bestStart = -1, bestLength = 0, runStart = -1;
    for (std::int64_t k = lo; k <= hi; ++k) {
        const bool quiet = k < hi && !speech_[static_cast<size_t>(k)];
        if (quiet) {
            if (runStart < 0)
                runStart = k;
            continue;
        }
        if (runStart >= 0 && k - runStart > bestLength) {
            bestLength = k - runStart;
            bestStart = runStart;
        }
        runStart = -1;
    }
    if (bestLength < config_.minValleyQuietBlocks)
        return std::nullopt;
    return bestStart + bestLength / 2;
}

std::optional<std::int64_t> StreamSegmenter::minEnergyBlock(std::int64_t from, std::int64_t to) const
{
    const std::int64_t lo = std::max<std::int64_t>(from, 0);
    const std::int64_t hi = std::min(to, blockCount());
    if (hi - lo < 1)
        return std::nullopt;
    std::int64_t best = lo;
    for (std::int64_t k = lo + 1; k < hi; ++k) {
        if (energies_[static_cast<size_t>(k)] < energies_[static_cast<size_t>(best)])
            best = k;
    }
    return best;
}

std::int64_t StreamSegmenter::trailingSilenceBlocks(std::int64_t since) const
{
    std::int64_t count = 0;
    for (std::int64_t k = blockCount() - 1; k >= 0 && k >= since && !speech_[static_cast<size_t>(k)]; --k)
        ++count;
    return count;
}

} // namespace nerova
