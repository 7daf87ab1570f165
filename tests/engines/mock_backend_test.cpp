#include "Nerova/engines/mock_backend.h"

#include <gtest/gtest.h>

using namespace nerova;

namespace {

std::vector<AudioChunk> chunks(int n)
{
    return std::vector<AudioChunk>(n, AudioChunk{std::vector<float>(160, 0.f), 16000});
}

// Runs the backend and renders its events as "p:<text>" / "f:<text>".
std::vector<std::string> play(MockBackend& backend, int n, bool partials)
{
    TranscriptionOptions options;
    options.locale = "zh-CN";
    options.partialResults = partials;
    auto events = backend.transcribe(streamOf(chunks(n)), options);
    std::vector<std::string> out;
    while (auto e = events.next()) {
        EXPECT_EQ(e->result.locale, "zh-CN");
        EXPECT_TRUE(e->result.segments.empty());
        out.push_back((e->isFinal() ? "f:" : "p:") + e->result.text);
    }
    return out;
}

} // namespace

TEST(MockBackend, PlaysItsScript)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        V script;
        int perStep, chunks;
        bool partials;
        V expected;
    } cases[] = {
        {"ten chunks, steps of two", {"a", "b", "c"}, 2, 10, true, {"p:a", "p:b", "p:c", "p:c", "p:c", "f:c"}},
        {"odd chunk yields nothing", {"a", "b", "c"}, 2, 5, true, {"p:a", "p:b", "f:c"}},
        {"partials off", {"a", "b", "c"}, 2, 10, false, {"f:c"}},
        {"no chunks", {"a", "b", "c"}, 2, 0, true, {"f:c"}},
        {"empty script", {}, 1, 2, true, {"p:", "p:", "f:"}},
        {"chunksPerStep 0 acts as 1", {"x", "y"}, 0, 3, true, {"p:x", "p:y", "p:y", "f:y"}},
        {"negative chunksPerStep acts as 1", {"x"}, -4, 1, true, {"p:x", "f:x"}},
    };
    for (auto& c : cases) {
        MockBackend backend(c.script, c.perStep);
        EXPECT_EQ(play(backend, c.chunks, c.partials), c.expected) << c.name;
    }
}

TEST(MockBackend, NormalisesItsFields)
{
    MockBackend backend({}, 0);
    EXPECT_EQ(backend.script(), std::vector<std::string>{""});
    EXPECT_EQ(backend.chunksPerStep(), 1);
}

TEST(MockBackend, StopsWhenTheConsumerGoesAway)
{
    MockBackend backend({"a"}, 1);
    auto [tx, rx] = makeChannel<AudioChunk>();
    auto events = backend.transcribe(std::move(rx), {});
    tx.send(AudioChunk{std::vector<float>(10), 16000});
    ASSERT_TRUE(events.next().has_value());
    events.reset(); // joins the backend's task, which must notice the stop
    EXPECT_TRUE(tx.isCancelled());
}

TEST(MockBackend, FeedsTheWholeResultThroughTranscribeChunks)
{
    MockBackend backend({"one", "two"}, 1);
    auto outcome = backend.transcribe(chunks(3), {});
    EXPECT_EQ(outcome.result.text, "two");
}
