#include "Nerova/engines/stream_cutting_policy.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nerova;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t B = 1600;

class FakeClock : public StreamClock {
public:
    TimePoint t{std::chrono::seconds(1000)};
    std::function<void()> onSleep; // e.g. more audio arrives while the loop waits
    int sleeps = 0;

    [[nodiscard]] TimePoint now() const override { return t; }
    bool sleep(std::stop_token stop, std::chrono::nanoseconds duration) override
    {
        if (stop.stop_requested())
            return false;
        t += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
        ++sleeps;
        if (onSleep)
            onSleep();
        return !stop.stop_requested();
    }
    void advance(double seconds)
    {
        t += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};

struct Call {
    std::int64_t from, to;
    DecodePurpose purpose;
    double at; // seconds on the fake clock when the decode started
    std::string lastEmittedPartial;
};

class FakeDecoder : public WindowDecoder {
public:
    explicit FakeDecoder(FakeClock& clock)
        : clock_(clock)
    {
    }
    double seconds = 0.05; // how long every decode takes on the fake clock
    // Answers call number `index`; default: "w" + first block + "-" + end block.
    std::function<DecodeResult(const DecodeRequest&, size_t index)> script;
    std::vector<Call> calls;

    DecodeResult decode(const DecodeRequest& request, std::stop_token) override
    {
        EXPECT_EQ(static_cast<std::int64_t>(request.samples.size()), request.toSample - request.fromSample);
        calls.push_back({request.fromSample, request.toSample, request.purpose, seconds_(clock_.t),
                         request.lastEmittedPartial});
        clock_.advance(seconds);
        if (script)
            return script(request, calls.size() - 1);
        return {"w" + std::to_string(request.fromSample / B) + "-" + std::to_string(request.toSample / B), {}, {}};
    }
    static double seconds_(StreamClock::TimePoint t)
    {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    }

private:
    FakeClock& clock_;
};

// 'S' a speech block (RMS 0.05), '.' a silent one, 'q' a quiet non-zero one.
std::vector<float> blocks(const std::string& pattern)
{
    std::vector<float> out;
    for (char c : pattern)
        out.insert(out.end(), B, c == 'S' ? 0.05f : c == 'q' ? 0.001f : 0.0f);
    return out;
}

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

struct Harness {
    explicit Harness(CuttingPolicyVariant variant = CuttingPolicyVariant::sherpaOnnx(std::nullopt),
                     StreamSegmenter::Config config = {})
    {
        CuttingPolicyHooks hooks;
        hooks.deliver = [this](TranscriptionEvent e) { events.push_back(std::move(e)); };
        hooks.trace = [this](const PassTrace& t) { traces.push_back(t); };
        hooks.polishFinal = [this](std::string text) { return polish ? polish(std::move(text)) : text; };
        policy = std::make_unique<StreamCuttingPolicy>(config, std::move(variant), clock, decoder, std::move(hooks));
    }
    void feed(const std::string& pattern, int extraSamples = 0)
    {
        auto samples = blocks(pattern);
        samples.insert(samples.end(), static_cast<size_t>(extraSamples), 0.05f);
        buffer.append(samples);
    }
    std::vector<TranscriptionSegment> finals() const
    {
        std::vector<TranscriptionSegment> out;
        for (const auto& e : events)
            if (e.isFinal())
                out.push_back(e.result.segments.at(0));
        return out;
    }
    std::vector<std::string> partials() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (!e.isFinal())
                out.push_back(e.result.text);
        return out;
    }
    // Runs passes as the loop does, without waiting for real, at most `limit`.
    std::vector<PassReport> passes(int limit)
    {
        std::vector<PassReport> out;
        for (int i = 0; i < limit; ++i) {
            out.push_back(policy->pass(buffer));
            if (out.back().streamEnded)
                break;
            if (out.back().waitBeforeNext)
                clock.sleep({}, 120ms);
        }
        return out;
    }

    FakeClock clock;
    FakeDecoder decoder{clock};
    SampleBuffer buffer;
    std::vector<TranscriptionEvent> events;
    std::vector<PassTrace> traces;
    std::function<std::string(std::string)> polish;
    std::unique_ptr<StreamCuttingPolicy> policy;
};

struct Segment {
    double start, end;
    bool operator==(const Segment&) const = default;
};

// Audio that has fully arrived (finished) or not: where the segments are
// cut and which samples are decoded for them.
TEST(StreamCuttingPolicy, CutsFinishedInput)
{
    struct Case {
        const char* name;
        std::string pattern;
        int extraSamples;
        std::vector<Segment> finals;
        std::vector<std::pair<std::int64_t, std::int64_t>> decodes; // sample ranges
    };
    const std::vector<Case> cases = {
        {"pause cut keeps 3 blocks of the pause", "SSSSS" + repeat('.', 12), 0, {{0.0, 0.8}}, {{0, 8 * B}}},
        {"pre-roll of 3 blocks", repeat('.', 10) + "SSSS" + repeat('.', 8), 0, {{0.7, 1.7}}, {{7 * B, 17 * B}}},
        {"end of input includes the incomplete block", "....SSSSS", 800, {{0.1, 0.9}}, {{1 * B, 9 * B + 800}}},
        {"no speech: no decode, no event", repeat('.', 40), 0, {}, {}},
        {"two segments", "SSS" + repeat('.', 9) + "SSSS" + repeat('.', 10), 0, {{0.0, 0.6}, {0.9, 1.9}},
         {{0, 6 * B}, {9 * B, 19 * B}}},
        // Valley: the middle of the quiet run between Q + 30 and Q + 110.
        {"valley in continuous speech", repeat('S', 60) + ".." + repeat('S', 138), 0, {{0.0, 6.1}, {6.1, 20.0}},
         {{0, 61 * B}, {61 * B, 200 * B}}},
        // Hard cap without a valley: the quietest block, first on ties.
        {"hard cap", repeat('S', 200), 0, {{0.0, 3.0}, {3.0, 6.0}, {6.0, 20.0}},
         {{0, 30 * B}, {30 * B, 60 * B}, {60 * B, 200 * B}}},
        {"hard cap at the quietest block", repeat('S', 40) + "q" + repeat('S', 159), 0,
         {{0.0, 4.0}, {4.0, 7.0}, {7.0, 20.0}}, {{0, 40 * B}, {40 * B, 70 * B}, {70 * B, 200 * B}}},
        // A pause that starts more than 110 blocks after Q does not cut.
        {"late pause", repeat('S', 115) + repeat('.', 8) + "SSSSS", 0, {{0.0, 12.8}}, {{0, 128 * B}}},
        // A lone speech block is capped too: the first pause after it cuts.
        {"lone speech block in a long quiet stretch", "...S" + repeat('.', 200), 0, {{0.0, 0.7}}, {{0, 7 * B}}},
        {"lone speech block at the end", "...S" + repeat('.', 20), 0, {{0.0, 2.4}}, {{0, 24 * B}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.feed(c.pattern, c.extraSamples);
        h.buffer.finish();
        h.policy->run(h.buffer, {});
        std::vector<Segment> finals;
        for (const auto& s : h.finals())
            finals.push_back({s.start, s.end});
        EXPECT_EQ(finals, c.finals);
        std::vector<std::pair<std::int64_t, std::int64_t>> decodes;
        for (const auto& call : h.decoder.calls)
            decodes.emplace_back(call.from, call.to);
        EXPECT_EQ(decodes, c.decodes);
        EXPECT_EQ(h.partials(), std::vector<std::string>{}); // all audio arrived at once
        for (size_t i = 0; i < h.finals().size(); ++i)
            EXPECT_EQ(h.finals()[i].id, static_cast<int>(i));
    }
}

TEST(StreamCuttingPolicy, FinalEventShape)
{
    Harness h(CuttingPolicyVariant::sherpaOnnx(std::string("zh")));
    h.decoder.script = [](const DecodeRequest&, size_t) { return DecodeResult{"說話說話說話說話", {}, {}}; };
    h.polish = [](std::string t) { return t + "。"; };
    h.feed("SSSS" + repeat('.', 10));
    h.buffer.finish();
    h.policy->run(h.buffer, {});
    ASSERT_EQ(h.events.size(), 1u);
    const auto& r = h.events[0].result;
    // Chinese filter at the decode, then collapsing, then the polish.
    EXPECT_EQ(r.text, "说话说话。");
    EXPECT_EQ(r.locale, std::optional<std::string>("zh"));
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_EQ(r.segments[0], (TranscriptionSegment{0, "说话说话。", 0.0, 0.7, 1.0f}));
}

TEST(StreamCuttingPolicy, OpenSegmentPartialsAndStall)
{
    Harness h;
    h.feed("SS");
    auto r = h.policy->pass(h.buffer);
    // Two speech blocks: the first partial needs three.
    EXPECT_EQ(r.outcome, PassOutcome::partial);
    EXPECT_TRUE(r.waitBeforeNext);
    EXPECT_TRUE(h.decoder.calls.empty());
    h.clock.sleep({}, 120ms);

    h.feed("SS");
    r = h.policy->pass(h.buffer);
    ASSERT_EQ(h.decoder.calls.size(), 1u);
    EXPECT_EQ(h.decoder.calls[0].purpose, DecodePurpose::partial);
    EXPECT_EQ(h.decoder.calls[0].from, 0);
    EXPECT_EQ(h.decoder.calls[0].to, 4 * B);
    EXPECT_EQ(h.partials(), std::vector<std::string>{"w0-4"});
    EXPECT_EQ(h.policy->state().partialEndBlock, 4);

    // Nothing new: no decode, and after 1.2 s without a new block the segment
    // is flushed. The partial covered the whole segment and no speech came
    // after it, so its text is the final without a second decode.
    for (int i = 0; i < 9; ++i) {
        h.clock.sleep({}, 120ms);
        EXPECT_EQ(h.policy->pass(h.buffer).outcome, PassOutcome::partial);
    }
    h.clock.sleep({}, 120ms);
    h.clock.sleep({}, 120ms);
    r = h.policy->pass(h.buffer);
    EXPECT_EQ(r.outcome, PassOutcome::commit);
    EXPECT_FALSE(r.streamEnded);
    EXPECT_EQ(r.cut, 4);
    EXPECT_EQ(h.decoder.calls.size(), 1u);
    ASSERT_EQ(h.finals().size(), 1u);
    EXPECT_EQ(h.finals()[0].text, "w0-4");
    EXPECT_EQ(h.traces.back().cut, 4);
    EXPECT_EQ(h.policy->state().segmentStartBlock, 4);
    EXPECT_FALSE(h.policy->state().inSegment);
}

TEST(StreamCuttingPolicy, SingleSpeechBlockWaitsForMoreSpeech)
{
    Harness h;
    h.feed("...S" + repeat('.', 20));
    const auto r = h.passes(1).back();
    EXPECT_EQ(r.outcome, PassOutcome::partial); // no cut, no partial: S = 1
    EXPECT_TRUE(h.decoder.calls.empty());
    // A second speech block makes the first long pause after Q the cut.
    h.feed("S" + repeat('.', 8));
    const auto next = h.policy->pass(h.buffer);
    EXPECT_EQ(next.outcome, PassOutcome::commit);
    EXPECT_EQ(next.cut, 4 + 3);
}

// The variants: partial window, reuse test and partial interval.
TEST(StreamCuttingPolicy, VariantsDifferInPartialWindowAndReuse)
{
    struct Case {
        const char* name;
        CuttingPolicyVariant variant;
        std::int64_t partialFrom;
        size_t decodes;
    };
    const std::vector<Case> cases = {
        {"sherpa-onnx: last 80 blocks, reuse needs the window at Q", CuttingPolicyVariant::sherpaOnnx({}), 20 * B, 2},
        {"whisper: whole segment, reused", CuttingPolicyVariant::whisper("en"), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.variant);
        h.feed(repeat('S', 100));
        h.passes(1);
        ASSERT_EQ(h.decoder.calls.size(), 1u);
        EXPECT_EQ(h.decoder.calls[0].from, c.partialFrom);
        EXPECT_EQ(h.decoder.calls[0].to, 100 * B);
        h.feed(repeat('.', 10));
        h.buffer.finish();
        h.policy->run(h.buffer, {});
        EXPECT_EQ(h.decoder.calls.size(), c.decodes);
        ASSERT_EQ(h.finals().size(), 1u);
        EXPECT_EQ(h.finals()[0].end, 10.3);
        if (c.decodes == 2)
            EXPECT_EQ(h.decoder.calls[1].from, 0); // the final covers the whole segment
    }
}

// A slow partial decode of the Whisper variant gives way as soon as the audio
// that arrives while it runs holds the segment's cut (or the audio ends): the
// final is decoded at the next pass, at once, and never waits for a partial.
TEST(StreamCuttingPolicy, APartialGivesWayToAFinalThatFallsDue)
{
    struct Case {
        const char* name;
        std::string arrives; // during the partial decode
        bool finish;         // the audio ends during it too
        bool due;            // finalDue() answers true
    };
    const std::vector<Case> cases = {
        {"more speech: the partial runs on", repeat('S', 10), false, false},
        {"a pause shorter than a cut: runs on", repeat('.', 6), false, false},
        {"the pause that cuts the segment", repeat('.', 7), false, true},
        {"the end of the audio", "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(CuttingPolicyVariant::whisper("en"));
        std::optional<bool> due;
        h.decoder.script = [&](const DecodeRequest& request, size_t) -> DecodeResult {
            if (request.purpose == DecodePurpose::final)
                return {"final", {}, {}};
            EXPECT_TRUE(request.finalDue);
            EXPECT_FALSE(request.finalDue()); // nothing new yet
            h.feed(c.arrives);
            if (c.finish)
                h.buffer.finish();
            due = request.finalDue();
            DecodeResult result{"partial", {}, "eager"};
            result.gaveWay = *due;
            return result;
        };
        h.feed(repeat('S', 20));
        const PassReport partial = h.policy->pass(h.buffer);
        ASSERT_EQ(due, c.due);
        ASSERT_EQ(h.decoder.calls.size(), 1u);
        EXPECT_EQ(partial.outcome, c.due ? PassOutcome::partialGaveWay : PassOutcome::partial);
        EXPECT_EQ(partial.waitBeforeNext, !c.due);
        // The eager partial it sent counts as sent either way.
        EXPECT_EQ(h.policy->state().lastEmittedPartial, c.due ? "eager" : "partial");
        if (!c.due)
            continue;
        EXPECT_EQ(h.policy->state().partialEndBlock, -1); // no partial text came of it
        const PassReport final = h.policy->pass(h.buffer);
        EXPECT_EQ(final.outcome, PassOutcome::commit);
        ASSERT_EQ(h.decoder.calls.size(), 2u);
        EXPECT_EQ(h.decoder.calls[1].purpose, DecodePurpose::final);
        EXPECT_NEAR(h.decoder.calls[1].at, h.decoder.calls[0].at + h.decoder.seconds, 1e-6); // no wait between
        EXPECT_EQ(h.finals().size(), 1u);
    }
    // sherpa-onnx decodes are short: its partials are never asked to give way.
    Harness sherpa;
    sherpa.decoder.script = [](const DecodeRequest& request, size_t) -> DecodeResult {
        EXPECT_FALSE(request.finalDue);
        return {"partial", {}, {}};
    };
    sherpa.feed(repeat('S', 20));
    sherpa.policy->pass(sherpa.buffer);
    EXPECT_EQ(sherpa.decoder.calls.size(), 1u);
}

// Without partial decodes (file jobs) the segments are cut where they were,
// and each is decoded once, whole, for its final.
TEST(StreamCuttingPolicy, WithoutPartialDecodesEachSegmentIsDecodedOnce)
{
    const std::string speech = repeat('S', 30) + repeat('.', 12) + repeat('S', 25) + repeat('.', 12);
    auto run = [&](CuttingPolicyVariant variant) {
        auto h = std::make_unique<Harness>(std::move(variant));
        // Arriving a second at a time, as a paced file does.
        for (std::size_t at = 0; at < speech.size(); at += 10) {
            h->feed(speech.substr(at, 10));
            h->passes(1);
        }
        h->buffer.finish();
        h->policy->run(h->buffer, {});
        return h;
    };
    for (const auto& variant : {CuttingPolicyVariant::sherpaOnnx({}), CuttingPolicyVariant::whisper("en")}) {
        const auto with = run(variant);
        CuttingPolicyVariant off = variant;
        off.partials = PartialDecodes::off;
        const auto without = run(off);
        EXPECT_FALSE(with->partials().empty());
        EXPECT_TRUE(without->partials().empty());
        ASSERT_EQ(without->finals().size(), 2u);
        ASSERT_EQ(with->finals().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(without->finals()[i].start, with->finals()[i].start);
            EXPECT_EQ(without->finals()[i].end, with->finals()[i].end);
        }
        ASSERT_EQ(without->decoder.calls.size(), 2u);
        EXPECT_EQ(without->decoder.calls[0].purpose, DecodePurpose::final);
        EXPECT_EQ(without->decoder.calls[0].from, 0);
        EXPECT_EQ(without->decoder.calls[0].to, 33 * B);
        EXPECT_EQ(without->decoder.calls[1].from, 42 * B - 3 * B);
        EXPECT_EQ(without->decoder.calls[1].to, 70 * B);
    }
}

TEST(StreamCuttingPolicy, PartialIntervalFollowsDecodeTime)
{
    struct Case {
        CuttingPolicyVariant variant;
        double decodeSeconds, interval;
    };
    const std::vector<Case> cases = {
        {CuttingPolicyVariant::whisper("en"), 0.3, 0.35},
        {CuttingPolicyVariant::whisper("en"), 2.0, 1.6},
        {CuttingPolicyVariant::whisper("en"), 4.0, 2.5},
        {CuttingPolicyVariant::sherpaOnnx({}), 0.1, 0.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decodeSeconds);
        Harness h(c.variant);
        h.decoder.seconds = c.decodeSeconds;
        h.feed("SSSS");
        // Speech keeps arriving (one block per wait).
        h.clock.onSleep = [&] { h.feed("S"); };
        h.passes(60);
        ASSERT_GE(h.decoder.calls.size(), 3u);
        for (size_t i = 1; i < h.decoder.calls.size(); ++i) {
            const double gap = h.decoder.calls[i].at - (h.decoder.calls[i - 1].at + c.decodeSeconds);
            EXPECT_GE(gap, c.interval - 1e-9);
            EXPECT_LT(gap, c.interval + 0.12 + 1e-9);
        }
    }
}

TEST(StreamCuttingPolicy, PartialEventsAreNotRepeated)
{
    Harness h(CuttingPolicyVariant::whisper("en"));
    // Decodes answer "a", "a", "b" (eager emitter already sent "b"), "c", "c".
    const std::vector<DecodeResult> answers = {
        {"a", {}, {}}, {"a", {}, {}}, {"b", {}, std::string("b")}, {"c", {}, {}}, {"", {}, {}}, {"c", {}, {}}};
    h.decoder.script = [&](const DecodeRequest&, size_t i) { return answers.at(std::min(i, answers.size() - 1)); };
    h.feed("SSSS");
    h.clock.onSleep = [&] { h.feed("S"); };
    while (h.decoder.calls.size() < answers.size())
        h.passes(1);
    EXPECT_EQ(h.partials(), (std::vector<std::string>{"a", "c"}));
    // Each decode learns what the consumer last saw (the eager "b" included).
    std::vector<std::string> seen;
    for (const auto& call : h.decoder.calls)
        seen.push_back(call.lastEmittedPartial);
    EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "a", "b", "c", "c"}));
    EXPECT_EQ(h.policy->state().partialText, "c");
    EXPECT_EQ(h.policy->state().lastEmittedPartial, "c");
}

TEST(StreamCuttingPolicy, EmptyFinalFallsBackToThePartial)
{
    struct Case {
        const char* name;
        bool withPartial;
        std::vector<std::string> finals;
    };
    for (const auto& c : std::vector<Case>{{"partial text", true, {"partial"}}, {"nothing", false, {}}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.decoder.script = [](const DecodeRequest& r, size_t) {
            return DecodeResult{r.purpose == DecodePurpose::partial ? "partial" : "  ", {}, {}};
        };
        if (c.withPartial) {
            h.feed("SSSS");
            h.passes(1);
        }
        h.feed(repeat('S', 120)); // the partial no longer covers the speech
        h.buffer.finish();
        h.policy->run(h.buffer, {});
        std::vector<std::string> finals;
        for (const auto& s : h.finals())
            finals.push_back(s.text);
        EXPECT_EQ(finals, c.finals);
        // The id is used up only by a sent final.
        EXPECT_EQ(h.policy->state().nextSegmentID, static_cast<int>(c.finals.size()));
    }
}

TEST(StreamCuttingPolicy, BufferIsTrimmedBeforeTheSegment)
{
    Harness h;
    h.feed(repeat('.', 100));
    auto r = h.policy->pass(h.buffer);
    EXPECT_EQ(r.outcome, PassOutcome::idle);
    EXPECT_EQ(h.buffer.base(), 90 * B - 32000);
    EXPECT_EQ(h.policy->state().segmentStartBlock, 90);

    h.feed(repeat('.', 50) + "SSSS");
    r = h.policy->pass(h.buffer);
    EXPECT_EQ(r.outcome, PassOutcome::partial);
    EXPECT_EQ(r.segmentStart, 147);
    EXPECT_EQ(h.buffer.base(), 147 * B - 32000);
    EXPECT_TRUE(h.traces.back().cut == std::nullopt);
    EXPECT_EQ(h.traces.back().blocks, 154);
    EXPECT_EQ(h.traces.back().speech, 4);
}

TEST(StreamCuttingPolicy, LongQuietStretchAfterOneSpeechBlockStaysBounded)
{
    // Audio arrives as it would live: one block per pass. Without the cap the
    // open segment (and the buffer) would grow for as long as the quiet lasts.
    Harness h;
    h.feed("...S");
    h.clock.onSleep = [&] { h.feed("."); };
    std::int64_t most = 0;
    for (int i = 0; i < 400; ++i) {
        h.passes(1);
        most = std::max(most, h.buffer.count());
    }
    EXPECT_LE(most, 150 * B + 32000);
    ASSERT_EQ(h.finals().size(), 1u);
    EXPECT_EQ(h.finals()[0].end, 0.7);
}

TEST(StreamCuttingPolicy, TraceOfEachNonIdlePass)
{
    Harness h;
    h.feed(repeat('.', 5));
    h.passes(1);
    EXPECT_TRUE(h.traces.empty()); // idle
    h.feed("SSSS");
    h.passes(1);
    h.feed(repeat('.', 2));
    h.buffer.finish();
    h.passes(3);
    ASSERT_EQ(h.traces.size(), 2u);
    EXPECT_EQ(h.traces[0].blocks, 9);
    EXPECT_EQ(h.traces[0].segmentStart, 2);
    EXPECT_EQ(h.traces[0].speech, 4);
    EXPECT_EQ(h.traces[0].trailingSilence, 0);
    EXPECT_EQ(h.traces[0].cut, std::nullopt);
    EXPECT_EQ(h.traces[1].cut, 11); // flush at the end: N
    EXPECT_EQ(h.traces[1].trailingSilence, 2);
    EXPECT_FLOAT_EQ(h.traces[1].noiseFloor, 0.0015f);
}

TEST(StreamCuttingPolicy, DecodeFailures)
{
    struct Case {
        const char* name;
        CuttingPolicyVariant variant;
        int failFirst; // decodes that fail before the rest succeed
        std::function<void()> failure;
        bool throws;
        size_t finals;
    };
    const auto runtime = [] { throw std::runtime_error("runtime error"); };
    const auto typed = [] { throw TranscriptionError::backend(ErrorReason::decodeWatchdog); };
    const std::vector<Case> cases = {
        {"whisper: two failures, then success", CuttingPolicyVariant::whisper("en"), 2, runtime, false, 1},
        {"whisper: three failures end the stream", CuttingPolicyVariant::whisper("en"), 3, runtime, true, 0},
        {"whisper: a TranscriptionError ends it at once", CuttingPolicyVariant::whisper("en"), 1, typed, true, 0},
        {"sherpa-onnx: any failure ends it", CuttingPolicyVariant::sherpaOnnx({}), 1, runtime, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.variant);
        h.decoder.script = [&](const DecodeRequest&, size_t i) {
            if (static_cast<int>(i) < c.failFirst)
                c.failure();
            return DecodeResult{"ok", {}, {}};
        };
        h.feed("SSSS" + repeat('.', 10));
        h.buffer.finish();
        if (c.throws)
            EXPECT_ANY_THROW(h.policy->run(h.buffer, {}));
        else
            EXPECT_NO_THROW(h.policy->run(h.buffer, {}));
        EXPECT_EQ(h.finals().size(), c.finals);
        if (!c.throws)
            EXPECT_EQ(h.policy->state().failures, 0);
    }
}

TEST(StreamCuttingPolicy, FailedPartialKeepsItsState)
{
    Harness h(CuttingPolicyVariant::whisper("en"));
    h.decoder.script = [](const DecodeRequest&, size_t i) {
        if (i == 1)
            throw std::runtime_error("once");
        return DecodeResult{"t" + std::to_string(i), {}, {}};
    };
    h.feed("SSSS");
    h.clock.onSleep = [&] { h.feed("S"); };
    while (h.decoder.calls.size() < 2)
        h.passes(1);
    EXPECT_EQ(h.policy->state().failures, 1);
    EXPECT_EQ(h.policy->state().partialText, "t0");
    EXPECT_TRUE(h.policy->state().inSegment);
    while (h.decoder.calls.size() < 3)
        h.passes(1);
    EXPECT_EQ(h.policy->state().failures, 0);
    EXPECT_EQ(h.partials(), (std::vector<std::string>{"t0", "t2"}));
}

TEST(StreamCuttingPolicy, CancellationEndsQuietly)
{
    Harness h(CuttingPolicyVariant::whisper("en"));
    std::stop_source stop;
    h.decoder.script = [&](const DecodeRequest&, size_t) -> DecodeResult {
        stop.request_stop();
        throw std::runtime_error("aborted");
    };
    h.feed("SSSS" + repeat('.', 10));
    EXPECT_NO_THROW(h.policy->run(h.buffer, stop.get_token()));
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.policy->state().failures, 0);

    // A stop while waiting ends the loop as well.
    Harness idle;
    std::stop_source stop2;
    idle.clock.onSleep = [&] { stop2.request_stop(); };
    EXPECT_NO_THROW(idle.policy->run(idle.buffer, stop2.get_token()));
    EXPECT_EQ(idle.clock.sleeps, 1);
}

TEST(StreamCuttingPolicy, AudioErrorIsReportedAfterTheFinals)
{
    Harness h;
    h.feed("SSSS");
    h.buffer.finish(std::make_exception_ptr(TranscriptionError::backend(ErrorReason::fileCannotDecode)));
    EXPECT_THROW(h.policy->run(h.buffer, {}), TranscriptionError);
    EXPECT_EQ(h.finals().size(), 1u); // what arrived is still committed
}

TEST(StreamCuttingPolicy, RefusesAnInconsistentConfig)
{
    FakeClock clock;
    FakeDecoder decoder(clock);
    StreamSegmenter::Config config;
    config.softCapBlocks = 20; // below minCutOffsetBlocks + cutPadBlocks
    CuttingPolicyHooks hooks;
    hooks.deliver = [](TranscriptionEvent) {};
    EXPECT_THROW(StreamCuttingPolicy(config, CuttingPolicyVariant::whisper("zh"), clock, decoder, hooks),
                 std::invalid_argument);
    EXPECT_THROW(StreamCuttingPolicy({}, CuttingPolicyVariant::whisper("zh"), clock, decoder, {}),
                 std::invalid_argument);
}

// The whole stream with a real feeder thread and the system clock.
TEST(StreamCuttingPolicy, RunsAWholeStream)
{
    std::vector<AudioChunk> chunks;
    const auto samples = blocks(repeat('.', 5) + "SSSSSS" + repeat('.', 10) + "SSSS");
    for (size_t at = 0; at < samples.size(); at += 320)
        chunks.push_back({std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                             samples.begin() + static_cast<std::ptrdiff_t>(at + 320)),
                          16000.0});
    struct Decoder : WindowDecoder {
        DecodeResult decode(const DecodeRequest& r, std::stop_token) override
        {
            // By the start only: a partial reused as the final reads the same.
            return {"w" + std::to_string(r.fromSample / B), {}, {}};
        }
    } decoder;
    std::vector<TranscriptionEvent> events;
    CuttingPolicyHooks hooks;
    hooks.deliver = [&](TranscriptionEvent e) { events.push_back(std::move(e)); };
    runCuttingPolicyStream(streamOf(std::move(chunks)), {}, CuttingPolicyVariant::whisper("en"),
                           StreamClock::system(), decoder, hooks, {});
    std::vector<std::string> finals;
    for (const auto& e : events)
        if (e.isFinal())
            finals.push_back(e.result.text);
    EXPECT_EQ(finals, (std::vector<std::string>{"w2", "w18"}));

    // Audio that fails midway: what arrived is committed, then the error.
    events.clear();
    auto failing = spawnStream<AudioChunk>([&](const Sender<AudioChunk>& out) {
        out.send({blocks("SSSS"), 16000.0});
        out.send({std::vector<float>(320), 44100.0});
    });
    EXPECT_THROW(runCuttingPolicyStream(std::move(failing), {}, CuttingPolicyVariant::whisper("en"),
                                        StreamClock::system(), decoder, hooks, {}),
                 TranscriptionError);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().isFinal());
    EXPECT_EQ(events.back().result.text, "w0");
}

// Real speech (espeak-ng) over low background noise, fed as a microphone
// would: one final per sentence, each cut in the pause after it.
TEST(StreamCuttingPolicy, CutsRealSpeechAtItsPauses)
{
    std::ifstream file(lodra::test::fixturesDir() / "streaming-speech.f32", std::ios::binary);
    ASSERT_TRUE(file) << "fixture missing: build the `fixtures` target";
    std::vector<float> audio;
    for (float v; file.read(reinterpret_cast<char*>(&v), sizeof v);)
        audio.push_back(v);
    ASSERT_GT(audio.size(), 9u * 16000);
    std::uint32_t seed = 7; // deterministic noise around RMS 0.002
    for (float& v : audio) {
        seed = seed * 1664525u + 1013904223u;
        v += (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.007f;
    }

    Harness h(CuttingPolicyVariant::whisper("en"));
    size_t fed = 0;
    auto feed = [&] {
        const size_t count = std::min<size_t>(1920, audio.size() - fed); // 120 ms
        h.buffer.append(std::span(audio).subspan(fed, count));
        fed += count;
        if (fed == audio.size())
            h.buffer.finish();
    };
    feed();
    h.clock.onSleep = feed;
    h.policy->run(h.buffer, {});

    const auto finals = h.finals();
    ASSERT_EQ(finals.size(), 2u);
    // Sentence one lies at about 0.8-3.7 s, sentence two at about 5.2-8.1 s.
    EXPECT_GE(finals[0].start, 0.4);
    EXPECT_LE(finals[0].start, 1.0);
    EXPECT_GE(finals[0].end, 3.5);
    EXPECT_LE(finals[0].end, 4.5);
    EXPECT_GE(finals[1].start, 4.5);
    EXPECT_LE(finals[1].start, 5.4);
    EXPECT_GE(finals[1].end, 7.9);
    EXPECT_LE(finals[1].end, 9.0);
    EXPECT_FALSE(h.partials().empty());
}

TEST(CuttingPolicyVariant, ChineseFilterByLanguage)
{
    EXPECT_TRUE(CuttingPolicyVariant::sherpaOnnx({}).simplifyChinese);
    EXPECT_TRUE(CuttingPolicyVariant::sherpaOnnx(std::string("auto")).simplifyChinese);
    EXPECT_TRUE(CuttingPolicyVariant::sherpaOnnx(std::string("zh")).simplifyChinese);
    EXPECT_FALSE(CuttingPolicyVariant::sherpaOnnx(std::string("en")).simplifyChinese);
    EXPECT_TRUE(CuttingPolicyVariant::whisper("zh").simplifyChinese);
    EXPECT_FALSE(CuttingPolicyVariant::whisper("auto").simplifyChinese);
    EXPECT_EQ(CuttingPolicyVariant::whisper("zh").locale, std::optional<std::string>("zh"));
}

} // namespace
