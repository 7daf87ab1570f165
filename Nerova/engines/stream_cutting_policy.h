#pragma once
// The cutting policy both streaming backends run over a StreamSegmenter: on
// every pass over the received audio it waits for speech, refreshes the
// partial text of the open segment, commits the segment for a final at a
// pause, a quiet valley or the hard cap, flushes it when the input stalls or
// ends, drops a flushed segment without speech, or ends the stream.
//
// The core is written once; a backend brings
//   - a WindowDecoder (sherpa-onnx: the recognizer on its serial queue;
//     Whisper: a window decode raced against its watchdog),
//   - a CuttingPolicyVariant (partial interval floor, partial window, reuse
//     test, failure handling, the Chinese filter and the locale),
//   - CuttingPolicyHooks (the event sink, the final-text polish such as
//     punctuation, and the per-pass trace),
//   - a StreamClock (the system clock, or a fake one in tests).
//
// Text handling, in order: a decoded text of white space only counts as
// empty; a decoded text is mapped to simplified Chinese once, at the decode,
// when the variant says so (never again: the table leaves simplified text
// alone); a partial event carries collapseRepetitions() of it; a final text
// is collapsed, then polished, and sent when not empty. Partial texts are
// never polished.
//
// Segment limits: a segment is cut at the first pause of pauseCommitBlocks
// once it holds minSpeechBlocks of speech, else at a quiet valley from
// softCapBlocks on, else at the quietest block from hardCapBlocks on. A
// segment that never reaches minSpeechBlocks (one lone speech block) is cut
// by the same rules once it is hardCapBlocks long, so no segment, and no
// decode window, grows past the hard cap.
//
// A StreamCuttingPolicy is one stream's loop state: not thread-safe, used by
// the stream's own thread only (the sink may be called from there only).
#include "Nerova/engines/sample_buffer.h"
#include "Nerova/engines/stream_clock.h"
#include "Nerova/engines/stream_segmenter.h"
#include "Nerova/engines/transcription_engine.h"
#include "Nerova/engines/transcription_types.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace nerova {

// What a decode is for.
enum class DecodePurpose { partial, final };

// One decode asked of a backend. `samples` are the held samples of the
// absolute range [fromSample, toSample) and never empty: an empty range is
// answered with "" by the policy without calling the decoder.
struct DecodeRequest {
    std::vector<float> samples;
    std::int64_t fromSample = 0;
    std::int64_t toSample = 0;
    DecodePurpose purpose = DecodePurpose::partial;
    // The text of the last partial event the loop sent (after the Chinese
    // filter, before collapsing); Whisper's eager emitter measures against it.
    std::string lastEmittedPartial;
    // Set for the partial decodes of a variant whose partials give way:
    // answers true once a final has fallen due since the decode began (the
    // open segment's cut point has arrived in the audio, or the audio has
    // ended). The decoder may then stop and answer `gaveWay`, so the final
    // is decoded at once. Thread-safe; a few microseconds per call.
    std::function<bool()> finalDue;
};

struct DecodeResult {
    std::string text; // raw recognizer text; the policy applies the Chinese filter
    // How long the decode took; absent: the policy measures it with its clock.
    std::optional<double> seconds;
    // The last partial text that the backend itself sent while decoding (an
    // eager emitter), in the form the policy compares (after the Chinese
    // filter, before collapsing); absent when it sent none.
    std::optional<std::string> eagerLastText;
    // The decode stopped early because finalDue() said so; `text` is empty.
    bool gaveWay = false;
};

// Thrown by a decoder that stopped because its stop token was requested. Any
// failure while the stream's stop token is requested counts the same way:
// the stream ends without an error.
class DecodeCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "decode cancelled"; }
};

// Decodes one window of a stream. Called on the stream's thread, one decode
// at a time; may block. Throws on failure (see CuttingPolicyVariant).
class WindowDecoder {
public:
    virtual ~WindowDecoder() = default;
    virtual DecodeResult decode(const DecodeRequest& request, std::stop_token stop) = 0;
};

// Whether a stream decodes its open segment for partial texts. A file job
// shows none, so its engines decode each segment once, for its final.
enum class PartialDecodes { on, off };

// The differences between the two streaming backends.
struct CuttingPolicyVariant {
    // Off: the partial step decodes nothing (no partial events, no partial
    // text to reuse); every commit decodes its segment.
    PartialDecodes partials = PartialDecodes::on;
    // Partial interval: factor x the last decode's duration, clamped into
    // [floor, ceiling] seconds.
    double partialIntervalFactor = 0.8;
    double partialIntervalFloorSeconds = 0.4;
    double partialIntervalCeilingSeconds = 2.5;
    // Blocks a partial decode covers at most, ending at N; absent: the whole
    // open segment.
    std::optional<std::int64_t> partialWindowBlocks = 80;
    // The partial text is reused as the final only when its window started at
    // the segment's first block (always true when the window is the whole
    // segment).
    bool reuseNeedsPartialStart = true;
    // Consecutive failed decodes, partial or final, that end the stream with
    // the last error; below it the segment stays open and is tried again. A
    // TranscriptionError always ends the stream at once.
    int maxDecodeFailures = 1;
    // A partial decode stops as soon as a final falls due (see
    // DecodeRequest::finalDue), and the next pass starts at once: a slow
    // decoder never makes a final wait for a partial text.
    bool partialsGiveWay = false;
    // Map decoded texts to simplified Chinese.
    bool simplifyChinese = false;
    // `locale` of every event.
    std::optional<std::string> locale;

    // Timing constants of the loop.
    std::chrono::milliseconds passWait{120};    // wait after an idle or partial pass
    std::chrono::milliseconds stallLimit{1200}; // no new block for longer: flush
    std::int64_t idleLookBackBlocks = 10;       // blocks kept while idle
    std::int64_t keepBeforeSegmentSamples = 32000; // audio kept before a segment (2 s)
    std::int64_t firstPartialMinSpeechBlocks = 3;  // speech a segment needs for its first partial

    // sherpa-onnx: 0.4 s floor, 80-block partial window, reuse needs the
    // partial to start at the segment, decoding never fails. `simplify` is
    // true when the backend's language is absent, "zh" or "auto".
    static CuttingPolicyVariant sherpaOnnx(std::optional<std::string> language);
    // Whisper: 0.35 s floor, partial window = the whole segment, no start
    // condition on reuse, three failures in a row end the stream, partials
    // give way to finals; simplify exactly when the language is "zh".
    static CuttingPolicyVariant whisper(const std::string& language);
};

// What a pass looked at, written right after its cut point was sought and
// before its outcome is carried out. Idle passes write none.
struct PassTrace {
    std::int64_t blocks = 0;          // N
    std::int64_t segmentStart = 0;    // Q
    std::int64_t speech = 0;          // S: speech blocks in [Q, N)
    std::int64_t trailingSilence = 0; // trailingSilenceBlocks(Q)
    std::optional<std::int64_t> cut;  // absent for a partial pass; N for a flush or drop
    float noiseFloor = 0;
};

struct CuttingPolicyHooks {
    // Receives every partial and final event, in order, on the stream's
    // thread. Required.
    std::function<void(TranscriptionEvent)> deliver;
    // Applied to a final text after repetition collapsing (punctuation);
    // identity when empty. An empty answer sends nothing.
    std::function<std::string(std::string)> polishFinal;
    // Called once per non-idle pass (the Whisper loop writes its trace line).
    std::function<void(const PassTrace&)> trace;
};

// How a pass ended.
enum class PassOutcome {
    idle,          // no segment open and no speech found; waits
    partial,       // segment stays open (partial decoded or not); waits
    partialGaveWay, // a partial decode stopped for a final that fell due; next pass at once
    commit,        // segment committed (final sent if it had text); next pass at once
    drop,          // flushed segment without speech thrown away; next pass at once
    commitFailed,  // the final decode failed and will be retried; next pass at once
    cancelled,     // the stop token was requested during a decode; the loop ends quietly
};

struct PassReport {
    PassOutcome outcome = PassOutcome::idle;
    bool streamEnded = false;         // the input finished and nothing is left
    bool waitBeforeNext = false;      // the loop waits passWait before the next pass
    std::int64_t blocks = 0;          // N
    std::int64_t segmentStart = 0;    // Q (for idle: the kept start)
    std::optional<std::int64_t> cut;  // P of a commit or drop
};

// The loop variables of one stream, by their names in the design notes.
struct CuttingLoopState {
    std::int64_t fedSampleCount = 0;
    std::int64_t lastBlockCount = -1;
    StreamClock::TimePoint lastProgressAt{};
    std::int64_t segmentStartBlock = 0;
    bool inSegment = false;
    int nextSegmentID = 0;
    std::optional<StreamClock::TimePoint> lastDecodeAt; // absent: the distant past
    double lastDecodeSeconds = 0;
    std::string partialText;
    std::int64_t partialStartBlock = -1;
    std::int64_t partialEndBlock = -1;
    std::string lastEmittedPartial;
    int failures = 0;
};

class StreamCuttingPolicy {
public:
    // Throws std::invalid_argument when the segmenter config is invalid or
    // softCapBlocks < minCutOffsetBlocks + cutPadBlocks, or when hooks.deliver
    // is empty. `clock` and `decoder` must outlive the policy. The loop's
    // start (lastProgressAt) is clock.now() at construction.
    StreamCuttingPolicy(StreamSegmenter::Config config, CuttingPolicyVariant variant, StreamClock& clock,
                        WindowDecoder& decoder, CuttingPolicyHooks hooks);

    // Runs passes over `buffer` until the stream ends or `stop` is requested
    // (then it returns quietly, mid-segment). Waits with clock.sleep().
    // Throws a decode failure that ends the stream, and, once everything
    // received was committed, the error the audio ended with.
    void run(SampleBuffer& buffer, std::stop_token stop);

    // One pass over buffer.snapshot(); discards from `buffer` what the pass
    // lets go. Does not wait: the report says whether the loop should. Throws
    // as run() does, except for the audio error.
    PassReport pass(SampleBuffer& buffer, std::stop_token stop = {});

    [[nodiscard]] const StreamSegmenter& segmenter() const { return segmenter_; }
    [[nodiscard]] const CuttingLoopState& state() const { return state_; }
    [[nodiscard]] const CuttingPolicyVariant& variant() const { return variant_; }

private:
    struct Decoded {
        bool ran = false;      // the decoder was called and succeeded
        bool failed = false;   // a failure to retry
        bool cancelled = false;
        bool gaveWay = false;  // stopped early for a final that fell due
        std::string text;      // after the Chinese filter
        std::optional<std::string> eagerLastText;
    };
    Decoded decodeRange(const SampleBuffer::Snapshot& snapshot, std::int64_t fromSample, std::int64_t toSample,
                        DecodePurpose purpose, std::stop_token stop, std::function<bool()> finalDue = {});
    PassReport commit(SampleBuffer& buffer, const SampleBuffer::Snapshot& snapshot, std::int64_t q,
                      std::int64_t p, std::int64_t n, std::stop_token stop, PassReport report);
    PassReport partialStep(SampleBuffer& buffer, const SampleBuffer::Snapshot& snapshot, std::int64_t q,
                           std::int64_t n, std::int64_t s, std::stop_token stop, PassReport report);
    void sendFinal(std::string text, std::int64_t q, std::int64_t p);
    void resetAfterSegment(std::int64_t nextStart);

    StreamSegmenter segmenter_;
    CuttingPolicyVariant variant_;
    StreamClock& clock_;
    WindowDecoder& decoder_;
    CuttingPolicyHooks hooks_;
    CuttingLoopState state_;
};

// Where the open segment [q, n) with `s` speech blocks is cut, if it is:
// the first long enough pause within the soft cap, else (from the soft cap
// on) the middle of the longest quiet valley, else (from the hard cap on) the
// quietest block.
std::optional<std::int64_t> seekCut(const StreamSegmenter& segmenter, std::int64_t q, std::int64_t n,
                                    std::int64_t s);

// One whole stream of a streaming backend, once its model is loaded: a
// SampleBuffer, a SampleFeeder moving `audio` into it, and a policy running
// passes over it until the end or until `stop` is requested; the feeder is
// cancelled before this returns. Throws as StreamCuttingPolicy::run() does
// (a decode failure that ends the stream, or the error the audio ended with).
// Blocks the calling thread, which becomes the stream's thread.
void runCuttingPolicyStream(AudioStream audio, StreamSegmenter::Config config, CuttingPolicyVariant variant,
                            StreamClock& clock, WindowDecoder& decoder, CuttingPolicyHooks hooks,
                            std::stop_token stop);

} // namespace nerova
