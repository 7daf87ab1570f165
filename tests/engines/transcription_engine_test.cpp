#include "Nerova/engines/transcription_engine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace nerova;

namespace {

// Plays back a fixed list of events, then ends (optionally with an error).
class ScriptedEvents : public TranscriptionEngine {
public:
    explicit ScriptedEvents(std::vector<TranscriptionEvent> events, std::optional<TranscriptionError> error = {},
                            bool hangAtEnd = false)
        : events_(std::move(events))
        , error_(std::move(error))
        , hangAtEnd_(hangAtEnd)
    {
    }
    using TranscriptionEngine::transcribe;
    EventStream transcribe(AudioStream audio, const TranscriptionOptions&) override
    {
        return spawnStream<TranscriptionEvent>(
            [events = events_, error = error_, hang = hangAtEnd_, hanging = hanging, audio = std::move(audio)](
                const auto& out) mutable {
                while (nextChunk(audio, out.stopToken())) {
                }
                for (auto& e : events)
                    out.send(e);
                if (error)
                    throw *error;
                if (hang) {
                    // An empty final adds nothing to the result; sent with
                    // room for one, it goes once the reader has taken every
                    // event before it.
                    out.send(TranscriptionEvent::final({}), 1);
                    if (hanging)
                        hanging();
                    std::mutex m;
                    std::condition_variable_any cv;
                    std::unique_lock lock(m);
                    cv.wait(lock, out.stopToken(), [] { return false; });
                }
            });
    }

    // Called when a hanging stream's reader has taken its events.
    std::function<void()> hanging;

private:
    std::vector<TranscriptionEvent> events_;
    std::optional<TranscriptionError> error_;
    bool hangAtEnd_;
};

TranscriptionResult res(std::string text, std::vector<TranscriptionSegment> segs = {},
                        std::optional<std::string> locale = "en-US")
{
    return {std::move(text), std::move(segs), std::move(locale)};
}
TranscriptionSegment seg(int id, std::string text, double start, double end)
{
    return {id, std::move(text), start, end, 1.0f};
}

} // namespace

TEST(AudioChunk, Duration)
{
    EXPECT_DOUBLE_EQ((AudioChunk{std::vector<float>(16000), 16000}).duration(), 1.0);
    EXPECT_DOUBLE_EQ((AudioChunk{{}, 16000}).duration(), 0.0);
}

TEST(TranscribeChunks, CollectsEventsIntoOneResult)
{
    using E = TranscriptionEvent;
    struct Case {
        const char* name;
        std::vector<E> events;
        TranscriptionResult expected;
    } cases[] = {
        {"no events", {}, TranscriptionResult{}},
        {"partial only", {E::partial(res("hel")), E::partial(res("hello"))}, res("hello")},
        {"two finals a, b keep both",
         {E::final(res("a", {seg(0, "a", 0, 1)})), E::final(res("b", {seg(0, "b", 1, 2)}))},
         res("a b", {seg(0, "a", 0, 1), seg(1, "b", 1, 2)})},
        {"partial after the last final counts as final",
         {E::final(res("one", {seg(0, "one", 0, 1)})), E::partial(res("two"))}, res("one two", {seg(0, "one", 0, 1)})},
        {"partial before a final is replaced",
         {E::partial(res("wor")), E::final(res("world", {seg(5, "world", 0, 1)}))},
         res("world", {seg(0, "world", 0, 1)})},
        {"CJK joins without a space", {E::final(res("你好")), E::final(res("世界"))}, res("你好世界")},
        {"Latin then CJK joins without a space", {E::final(res("OK")), E::final(res("好的"))}, res("OK好的")},
        {"empty finals add nothing", {E::final(res("a")), E::final(res("")), E::final(res("b"))}, res("a b")},
        {"locale is the last event's", {E::final(res("a", {}, "zh-CN")), E::final(res("b", {}, std::nullopt))},
         res("a b", {}, std::nullopt)},
    };
    for (auto& c : cases) {
        ScriptedEvents engine(c.events);
        auto outcome = engine.transcribe(std::vector<AudioChunk>{AudioChunk{std::vector<float>(320), 16000}}, {});
        EXPECT_EQ(outcome.result, c.expected) << c.name << ": got \"" << outcome.result.text << "\"";
        EXPECT_FALSE(outcome.cancelled) << c.name;
    }
}

TEST(TranscribeChunks, FailsWithTheStreamsErrorReasonAndDetail)
{
    const auto failure = TranscriptionError::backend(ErrorReason::whisperModelLoadFailed, "/m/ggml-x.bin: bad magic");
    ScriptedEvents engine({TranscriptionEvent::final(res("lost"))}, failure);
    try {
        engine.transcribe(std::vector<AudioChunk>{}, {});
        FAIL() << "expected an error";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, failure);
        EXPECT_EQ(e.reason(), ErrorReason::whisperModelLoadFailed);
        EXPECT_STREQ(e.what(), "whisperModelLoadFailed: /m/ggml-x.bin: bad magic");
    }
}

TEST(TranscribeChunks, CancelledRunReturnsWhatArrivedMarkedCancelled)
{
    ScriptedEvents engine({TranscriptionEvent::final(res("first"))}, std::nullopt, /*hangAtEnd=*/true);
    std::stop_source stop;
    engine.hanging = [stop]() mutable { stop.request_stop(); };
    auto outcome = engine.transcribe(std::vector<AudioChunk>{}, {}, stop.get_token());
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.result.text, "first");
}

TEST(NextChunk, RefusesAudioThatIsNot16kHz)
{
    auto audio = streamOf(std::vector<AudioChunk>{{std::vector<float>(10), 16000}, {std::vector<float>(10), 44100}});
    EXPECT_TRUE(nextChunk(audio).has_value());
    try {
        nextChunk(audio);
        FAIL() << "expected a sample-rate error";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.kind(), TranscriptionError::Kind::backend);
        EXPECT_EQ(e.reason(), ErrorReason::unsupportedSampleRate);
        EXPECT_EQ(e.args(), std::vector<std::string>{"44100"});
    }
}
