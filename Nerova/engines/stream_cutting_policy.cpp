#include "Nerova/engines/stream_cutting_policy.h"

#include "Nerova/engines/sample_feeder.h"
#include "Nerova/engines/text_filters.h"
#include "Nerova/engines/transcription_types.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace nerova {

namespace {

// Follows the audio that arrives while a partial decode runs, on a copy of
// the stream's segmenter, and tells when the open segment's final falls due:
// its cut point has arrived, or the audio has ended. The stream's own
// segmenter is untouched: the next pass sees the same audio and finds the
// same cut. Any thread.
class FinalWatch {
public:
    FinalWatch(const StreamSegmenter& segmenter, std::int64_t fed, std::int64_t segmentStart,
               const SampleBuffer& buffer)
        : segmenter_(segmenter)
        , fed_(fed)
        , segmentStart_(segmentStart)
        , checkedBlocks_(segmenter.blockCount())
        , buffer_(buffer)
    {
    }

    bool due()
    {
        std::lock_guard lock(mutex_);
        if (due_)
            return true;
        const SampleBuffer::Snapshot snap = buffer_.snapshot();
        snap.forEachSpan(std::max(fed_, snap.base), snap.end(),
                         [this](std::span<const float> part) { segmenter_.append(part); });
        fed_ = std::max(fed_, snap.end());
        const std::int64_t n = segmenter_.blockCount();
        if (n != checkedBlocks_) {
            checkedBlocks_ = n;
            due_ = seekCut(segmenter_, segmentStart_, n, segmenter_.speechBlocks(segmentStart_, n)).has_value();
        }
        due_ = due_ || snap.finished;
        return due_;
    }

private:
    std::mutex mutex_;
    StreamSegmenter segmenter_;
    std::int64_t fed_;
    const std::int64_t segmentStart_;
    std::int64_t checkedBlocks_;
    const SampleBuffer& buffer_;
    bool due_ = false;
};

} // namespace

CuttingPolicyVariant CuttingPolicyVariant::sherpaOnnx(std::optional<std::string> language)
{
    CuttingPolicyVariant v;
    v.simplifyChinese = !language || *language == "zh" || *language == "auto";
    v.locale = std::move(language);
    return v;
}

CuttingPolicyVariant CuttingPolicyVariant::whisper(const std::string& language)
{
    CuttingPolicyVariant v;
    v.partialIntervalFloorSeconds = 0.35;
    v.partialWindowBlocks.reset();
    v.reuseNeedsPartialStart = false;
    v.maxDecodeFailures = 3;
    v.partialsGiveWay = true;
    v.simplifyChinese = language == "zh";
    v.locale = language;
    return v;
}

StreamCuttingPolicy::StreamCuttingPolicy(StreamSegmenter::Config config, CuttingPolicyVariant variant,
                                         StreamClock& clock, WindowDecoder& decoder, CuttingPolicyHooks hooks)
    : segmenter_(config)
    , variant_(std::move(variant))
    , clock_(clock)
    , decoder_(decoder)
    , hooks_(std::move(hooks))
{
    if (config.softCapBlocks < config.minCutOffsetBlocks + config.cutPadBlocks)
        throw std::invalid_argument("StreamSegmenter::Config: softCapBlocks must be at least "
                                    "minCutOffsetBlocks + cutPadBlocks");
    if (!hooks_.deliver)
        throw std::invalid_argument("StreamCuttingPolicy needs an event sink");
    if (variant_.maxDecodeFailures < 1)
        variant_.maxDecodeFailures = 1;
    state_.lastProgressAt = clock_.now();
}

void StreamCuttingPolicy::run(SampleBuffer& buffer, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const PassReport report = pass(buffer, stop);
        if (report.outcome == PassOutcome::cancelled)
            return;
        if (report.streamEnded) {
            if (auto error = buffer.snapshot().error)
                std::rethrow_exception(error);
            return;
        }
        if (report.waitBeforeNext && !clock_.sleep(stop, variant_.passWait))
            return;
    }
}

PassReport StreamCuttingPolicy::pass(SampleBuffer& buffer, std::stop_token stop)
{
    const SampleBuffer::Snapshot snap = buffer.snapshot();
    const std::int64_t blockSamples = segmenter_.config().blockSamples;

    // 1. Feed the samples the segmenter has not seen.
    const std::int64_t from = std::max(state_.fedSampleCount, snap.base);
    snap.forEachSpan(from, snap.end(), [this](std::span<const float> part) { segmenter_.append(part); });
    state_.fedSampleCount = std::max(state_.fedSampleCount, snap.end());
    const std::int64_t n = segmenter_.blockCount();
    const auto now = clock_.now();

    // 2. Progress.
    if (n != state_.lastBlockCount) {
        state_.lastProgressAt = now;
        state_.lastBlockCount = n;
    }

    PassReport report;
    report.blocks = n;

    // 3. Where the segment starts.
    std::int64_t q = 0;
    bool stalled = false;
    if (state_.inSegment) {
        q = state_.segmentStartBlock;
        stalled = !snap.finished && now - state_.lastProgressAt > variant_.stallLimit;
    } else {
        const std::int64_t searchFrom = std::max<std::int64_t>(state_.segmentStartBlock, 0);
        std::optional<std::int64_t> firstSpeech;
        if (segmenter_.speechBlocks(searchFrom, n) > 0) {
            for (std::int64_t k = searchFrom; k < n; ++k) {
                if (segmenter_.isSpeech(k)) {
                    firstSpeech = k;
                    break;
                }
            }
        }
        if (!firstSpeech) {
            const std::int64_t keep = std::max(state_.segmentStartBlock, n - variant_.idleLookBackBlocks);
            report.outcome = PassOutcome::idle;
            report.segmentStart = keep;
            if (snap.finished) {
                report.streamEnded = true;
                return report;
            }
            buffer.discard(std::max<std::int64_t>(keep * blockSamples - variant_.keepBeforeSegmentSamples, 0));
            state_.segmentStartBlock = keep;
            report.waitBeforeNext = true;
            return report;
        }
        q = std::max(state_.segmentStartBlock, *firstSpeech - segmenter_.config().preRollBlocks);
    }
    report.segmentStart = q;

    // 4.–5. Speech so far and the cut point.
    const std::int64_t s = segmenter_.speechBlocks(q, n);
    const std::optional<std::int64_t> cut = seekCut(segmenter_, q, n, s);

    // 6. Outcome.
    const bool ending = snap.finished || stalled;
    enum class Next { commit, drop, partial } next;
    std::int64_t p = n;
    if (cut && !(ending && *cut >= n)) {
        next = Next::commit;
        p = *cut;
    } else if (ending) {
        next = s >= 1 ? Next::commit : Next::drop;
        p = n;
    } else {
        next = Next::partial;
    }

    if (hooks_.trace) {
        PassTrace trace;
        trace.blocks = n;
        trace.segmentStart = q;
        trace.speech = s;
        trace.trailingSilence = segmenter_.trailingSilenceBlocks(q);
        if (next != Next::partial)
            trace.cut = p;
        trace.noiseFloor = segmenter_.noiseFloor();
        hooks_.trace(trace);
    }

    switch (next) {
    case Next::commit:
        return commit(buffer, snap, q, p, n, stop, report);
    case Next::drop:
        report.outcome = PassOutcome::drop;
        report.cut = n;
        state_.lastDecodeAt.reset();
        if (snap.finished)
            report.streamEnded = true;
        else
            resetAfterSegment(n);
        return report;
    case Next::partial:
        break;
    }
    return partialStep(buffer, snap, q, n, s, stop, report);
}

std::optional<std::int64_t> seekCut(const StreamSegmenter& segmenter, std::int64_t q, std::int64_t n, std::int64_t s)
{
    const auto& c = segmenter.config();
    const std::int64_t length = n - q;
    // A segment whose speech never reaches minSpeechBlocks is still cut once it
    // is hardCapBlocks long, so its audio cannot grow without bound.
    if (s < c.minSpeechBlocks && length < c.hardCapBlocks)
        return std::nullopt;

    // a. The first long enough pause, if it starts within the soft cap.
    std::int64_t runStart = -1;
    for (std::int64_t k = q; k < n; ++k) {
        if (segmenter.isSpeech(k)) {
            runStart = -1;
            continue;
        }
        if (runStart < 0)
            runStart = k;
        if (k - runStart + 1 >= c.pauseCommitBlocks) {
            if (runStart - q <= c.softCapBlocks)
                return std::min(runStart + c.cutPadBlocks, n);
            break;
        }
    }
    if (length < c.softCapBlocks)
        return std::nullopt;

    // b. The middle of the longest quiet valley.
    const std::int64_t lo = q + c.minCutOffsetBlocks;
    const std::int64_t hi = std::min(q + c.softCapBlocks, n - c.cutPadBlocks);
    if (auto valley = segmenter.quietValleyMidpoint(lo, hi))
        return valley;
    if (length < c.hardCapBlocks)
        return std::nullopt;

    // c. The hard cap: the quietest block.
    if (auto quietest = segmenter.minEnergyBlock(lo, hi))
        return quietest;
    return std::max(hi - 1, lo);
}

StreamCuttingPolicy::Decoded StreamCuttingPolicy::decodeRange(const SampleBuffer::Snapshot& snapshot,
                                                              std::int64_t fromSample, std::int64_t toSample,
                                                              DecodePurpose purpose, std::stop_token stop,
                                                              std::function<bool()> finalDue)
{
    Decoded out;
    DecodeRequest request;
    request.samples = snapshot.copy(fromSample, toSample);
    if (request.samples.empty())
        return out;
    request.fromSample = std::max(fromSample, snapshot.base);
    request.toSample = request.fromSample + static_cast<std::int64_t>(request.samples.size());
    request.purpose = purpose;
    request.lastEmittedPartial = state_.lastEmittedPartial;
    request.finalDue = std::move(finalDue);

    const auto started = clock_.now();
    DecodeResult result;
    try {
        result = decoder_.decode(request, stop);
    } catch (const DecodeCancelled&) {
        out.cancelled = true;
        return out;
    } catch (const TranscriptionError&) {
        if (stop.stop_requested()) {
            out.cancelled = true;
            return out;
        }
        throw;
    } catch (...) {
        if (stop.stop_requested()) {
            out.cancelled = true;
            return out;
        }
        if (++state_.failures >= variant_.maxDecodeFailures)
            throw;
        out.failed = true;
        return out;
    }
    if (result.gaveWay) {
        // Not a decode: the loop's timing and failure count stay as they were.
        out.gaveWay = true;
        out.eagerLastText = std::move(result.eagerLastText);
        return out;
    }
    const auto ended = clock_.now();
    state_.lastDecodeAt = ended;
    state_.lastDecodeSeconds = result.seconds ? *result.seconds
                                              : std::chrono::duration<double>(ended - started).count();
    state_.failures = 0;
    out.ran = true;
    // A text of white space only is no text (the final falls back to the partial).
    if (std::all_of(result.text.begin(), result.text.end(),
                    [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        result.text.clear();
    out.text = variant_.simplifyChinese ? simplifiedChinese(std::move(result.text)) : std::move(result.text);
    out.eagerLastText = std::move(result.eagerLastText);
    return out;
}

PassReport StreamCuttingPolicy::commit(SampleBuffer& /*buffer*/, const SampleBuffer::Snapshot& snapshot,
                                       std::int64_t q, std::int64_t p, std::int64_t n, std::stop_token stop,
                                       PassReport report)
{
    const std::int64_t blockSamples = segmenter_.config().blockSamples;
    const bool reachesEnd = snapshot.finished && p >= n;
    report.cut = p;

    std::string text;
    const bool reusable = !state_.partialText.empty() && state_.partialEndBlock >= 0
        && (!variant_.reuseNeedsPartialStart || state_.partialStartBlock == q)
        && segmenter_.speechBlocks(std::min(p, state_.partialEndBlock), std::max(p, state_.partialEndBlock)) == 0;
    if (reusable) {
        text = state_.partialText;
    } else {
        // The end of input includes the samples of the last, incomplete block.
        const std::int64_t toSample = reachesEnd ? snapshot.end() : std::min(p, n) * blockSamples;
        Decoded decoded = decodeRange(snapshot, q * blockSamples, toSample, DecodePurpose::final, stop);
        if (decoded.cancelled) {
            report.outcome = PassOutcome::cancelled;
            return report;
        }
        if (decoded.failed) {
            // Keep the segment open and try the commit again at once.
            report.outcome = PassOutcome::commitFailed;
            state_.inSegment = true;
            state_.segmentStartBlock = q;
            report.streamEnded = snapshot.finished && q >= n;
            return report;
        }
        text = std::move(decoded.text);
    }
    if (text.empty())
        text = state_.partialText;

    sendFinal(std::move(text), q, p);
    state_.lastDecodeAt.reset();
    report.outcome = PassOutcome::commit;
    if (reachesEnd)
        report.streamEnded = true;
    else
        resetAfterSegment(p);
    return report;
}

PassReport StreamCuttingPolicy::partialStep(SampleBuffer& buffer, const SampleBuffer::Snapshot& snapshot,
                                            std::int64_t q, std::int64_t n, std::int64_t s, std::stop_token stop,
                                            PassReport report)
{
    const std::int64_t blockSamples = segmenter_.config().blockSamples;
    report.outcome = PassOutcome::partial;

    const bool hasPartial = state_.partialEndBlock >= 0;
    const std::int64_t newSpeech = segmenter_.speechBlocks(hasPartial ? state_.partialEndBlock : q, n);
    const double interval = std::clamp(variant_.partialIntervalFactor * state_.lastDecodeSeconds,
                                       variant_.partialIntervalFloorSeconds, variant_.partialIntervalCeilingSeconds);
    const bool enoughSpeech = hasPartial ? s >= 1 : s >= variant_.firstPartialMinSpeechBlocks;
    const bool intervalPassed = !state_.lastDecodeAt
        || std::chrono::duration<double>(clock_.now() - *state_.lastDecodeAt).count() >= interval;

    if (variant_.partials == PartialDecodes::on && newSpeech >= 1 && enoughSpeech && intervalPassed) {
        const std::int64_t window = variant_.partialWindowBlocks ? std::max(q, n - *variant_.partialWindowBlocks) : q;
        std::shared_ptr<FinalWatch> watch;
        if (variant_.partialsGiveWay)
            watch = std::make_shared<FinalWatch>(segmenter_, state_.fedSampleCount, q, buffer);
        Decoded decoded = decodeRange(snapshot, window * blockSamples, n * blockSamples, DecodePurpose::partial, stop,
                                      watch ? std::function<bool()>([watch] { return watch->due(); })
                                            : std::function<bool()>());
        if (decoded.cancelled) {
            report.outcome = PassOutcome::cancelled;
            return report;
        }
        if (decoded.gaveWay) {
            // The partial events sent while it ran stay sent; the open
            // segment keeps its last partial text, and the final goes next.
            if (decoded.eagerLastText)
                state_.lastEmittedPartial = std::move(*decoded.eagerLastText);
            report.outcome = PassOutcome::partialGaveWay;
        } else if (!decoded.failed) {
            if (decoded.ran) {
                const std::string baseline = decoded.eagerLastText.value_or(state_.lastEmittedPartial);
                if (!decoded.text.empty() && decoded.text != baseline) {
                    hooks_.deliver(TranscriptionEvent::partial(
                        TranscriptionResult{collapseRepetitions(decoded.text), {}, variant_.locale}));
                    state_.lastEmittedPartial = decoded.text;
                } else {
                    state_.lastEmittedPartial = baseline;
                }
            }
            state_.partialText = std::move(decoded.text);
            state_.partialStartBlock = window;
            state_.partialEndBlock = n;
        }
    }

    buffer.discard(std::max<std::int64_t>(q * blockSamples - variant_.keepBeforeSegmentSamples, 0));
    state_.inSegment = true;
    state_.segmentStartBlock = q;
    report.waitBeforeNext = report.outcome != PassOutcome::partialGaveWay;
    return report;
}

void StreamCuttingPolicy::sendFinal(std::string text, std::int64_t q, std::int64_t p)
{
    if (text.empty())
        return;
    std::string final = collapseRepetitions(std::move(text));
    if (!final.empty() && hooks_.polishFinal)
        final = hooks_.polishFinal(std::move(final));
    if (final.empty())
        return;
    TranscriptionSegment segment;
    segment.id = state_.nextSegmentID;
    segment.text = final;
    segment.start = static_cast<double>(q * segmenter_.config().blockSamples) / AudioFormat::sampleRate;
    segment.end = static_cast<double>(p * segmenter_.config().blockSamples) / AudioFormat::sampleRate;
    segment.confidence = 1.0f;
    hooks_.deliver(TranscriptionEvent::final(TranscriptionResult{final, {std::move(segment)}, variant_.locale}));
    ++state_.nextSegmentID;
}

void StreamCuttingPolicy::resetAfterSegment(std::int64_t nextStart)
{
    state_.inSegment = false;
    state_.segmentStartBlock = nextStart;
    state_.partialText.clear();
    state_.lastEmittedPartial.clear();
    state_.partialStartBlock = -1;
    state_.partialEndBlock = -1;
}

void runCuttingPolicyStream(AudioStream audio, StreamSegmenter::Config config, CuttingPolicyVariant variant,
                            StreamClock& clock, WindowDecoder& decoder, CuttingPolicyHooks hooks,
                            std::stop_token stop)
{
    StreamCuttingPolicy policy(config, std::move(variant), clock, decoder, std::move(hooks));
    auto buffer = std::make_shared<SampleBuffer>();
    SampleFeeder feeder(std::move(audio), buffer);
    policy.run(*buffer, std::move(stop));
    // The feeder is cancelled and joined on the way out, also when run() throws.
}

} // namespace nerova
