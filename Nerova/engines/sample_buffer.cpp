#include "Nerova/engines/sample_buffer.h"

#include <algorithm>

namespace nerova {

void SampleBuffer::Snapshot::appendTo(std::int64_t from, std::int64_t to, std::vector<float>& out) const
{
    const std::int64_t lo = std::max(from, base);
    const std::int64_t hi = std::min(to, end());
    if (lo >= hi)
        return;
    out.reserve(out.size() + static_cast<size_t>(hi - lo));
    // Pieces are in order; the first may start before `base` (partly discarded).
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), lo,
                               [](std::int64_t value, const Piece& piece) { return value < piece.start; });
    if (it != pieces_.begin())
        --it;
    for (; it != pieces_.end() && it->start < hi; ++it) {
        const auto& samples = *it->samples;
        const std::int64_t pieceEnd = it->start + static_cast<std::int64_t>(samples.size());
        const std::int64_t a = std::max(lo, it->start);
        const std::int64_t b = std::min(hi, pieceEnd);
        if (a < b)
            out.insert(out.end(), samples.begin() + (a - it->start), samples.begin() + (b - it->start));
    }
}

std::vector<float> SampleBuffer::Snapshot::copy(std::int64_t from, std::int64_t to) const
{
    std::vector<float> out;
    appendTo(from, to, out);
    return out;
}

void SampleBuffer::sealTailLocked()
{
    if (tail_.empty())
        return;
    const std::int64_t start = base_ + count_ - static_cast<std::int64_t>(tail_.size());
    sealed_.push_back({std::make_shared<const std::vector<float>>(std::move(tail_)), start});
    tail_ = {};
    tail_.reserve(pieceSamples);
}

void SampleBuffer::append(std::span<const float> samples)
{
    std::lock_guard lock(mutex_);
    if (finished_ || samples.empty())
        return;
    tail_.insert(tail_.end(), samples.begin(), samples.end());
    count_ += static_cast<std::int64_t>(samples.size());
    if (tail_.size() >= pieceSamples)
        sealTailLocked();
}

void SampleBuffer::finish(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    finished_ = true;
    error_ = std::move(error);
}

SampleBuffer::Snapshot SampleBuffer::snapshot() const
{
    std::lock_guard lock(mutex_);
    Snapshot snap;
    snap.base = base_;
    snap.count = count_;
    snap.finished = finished_;
    snap.error = error_;
    snap.pieces_ = sealed_;
    if (!tail_.empty()) {
        const std::int64_t start = base_ + count_ - static_cast<std::int64_t>(tail_.size());
        snap.pieces_.push_back({std::make_shared<const std::vector<float>>(tail_), start});
    }
    return snap;
}

void SampleBuffer::discard(std::int64_t before)
{
    std::lock_guard lock(mutex_);
    const std::int64_t n = std::clamp<std::int64_t>(before - base_, 0, count_);
    if (n == 0)
        return;
    base_ += n;
    count_ -= n;
    // Drop whole pieces that now lie below base; a partly discarded piece stays
    // shared and is read from `base` on.
    auto firstKept = std::find_if(sealed_.begin(), sealed_.end(), [&](const Snapshot::Piece& piece) {
        return piece.start + static_cast<std::int64_t>(piece.samples->size()) > base_;
    });
    sealed_.erase(sealed_.begin(), firstKept);
    if (sealed_.empty()) {
        const std::int64_t tailStart = base_ + count_ - static_cast<std::int64_t>(tail_.size());
        if (tailStart < base_)
            tail_.erase(tail_.begin(), tail_.begin() + (base_ - tailStart));
    }
}

std::int64_t SampleBuffer::base() const
{
    std::lock_guard lock(mutex_);
    return base_;
}

std::int64_t SampleBuffer::count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

bool SampleBuffer::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

} // namespace nerova
