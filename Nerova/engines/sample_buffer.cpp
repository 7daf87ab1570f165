#include "Nerova/engines/sample_buffer.h"

#include <algorithm>

namespace nerova {

void SampleBuffer::Snapshot::forEachSpan(std::int64_t from, std::int64_t to,
                                         const std::function<void(std::span<const float>)>& visit) const
{
    const std::int64_t lo = std::max(from, base);
    const std::int64_t hi = std::min(to, end());
    if (lo >= hi)
        return;
    // Pieces are in order; the first may start before `base` (partly discarded).
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), lo,
                               [](std::int64_t value, const Piece& piece) { return value < piece.start; });
    if (it != pieces_.begin())
        --it;
    for (; it != pieces_.end() && it->start < hi; ++it) {
        const std::int64_t a = std::max(lo, it->start);
        const std::int64_t b = std::min(hi, it->start + it->size);
        if (a < b)
            visit(std::span(it->data + (a - it->start), static_cast<size_t>(b - a)));
    }
}

void SampleBuffer::Snapshot::appendTo(std::int64_t from, std::int64_t to, std::vector<float>& out) const
{
    const std::int64_t size = std::min(to, end()) - std::max(from, base);
    if (size <= 0)
        return;
    out.reserve(out.size() + static_cast<size_t>(size));
    forEachSpan(from, to, [&](std::span<const float> part) { out.insert(out.end(), part.begin(), part.end()); });
}

std::vector<float> SampleBuffer::Snapshot::copy(std::int64_t from, std::int64_t to) const
{
    std::vector<float> out;
    appendTo(from, to, out);
    return out;
}

void SampleBuffer::append(std::span<const float> samples)
{
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    while (!samples.empty()) {
        if (!tail_) {
            tail_ = std::make_shared<std::vector<float>>();
            tail_->reserve(pieceSamples);
        }
        const size_t take = std::min(pieceSamples - tail_->size(), samples.size());
        // Within the reserved capacity: no reallocation, earlier samples stay put.
        tail_->insert(tail_->end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
        count_ += static_cast<std::int64_t>(take);
        samples = samples.subspan(take);
        if (tail_->size() == pieceSamples) {
            const auto size = static_cast<std::int64_t>(pieceSamples);
            sealed_.push_back({tail_, tail_->data(), base_ + count_ - size, size});
            tail_.reset();
        }
    }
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
    snap.pieces_.reserve(sealed_.size() + 1);
    snap.pieces_ = sealed_;
    if (tail_ && !tail_->empty()) {
        const auto size = static_cast<std::int64_t>(tail_->size());
        snap.pieces_.push_back({tail_, tail_->data(), base_ + count_ - size, size});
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
    // Whole pieces below base go; a partly discarded piece (or the tail) is
    // kept and read from `base` on.
    auto firstKept = std::find_if(sealed_.begin(), sealed_.end(),
                                  [&](const Snapshot::Piece& piece) { return piece.start + piece.size > base_; });
    sealed_.erase(sealed_.begin(), firstKept);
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
