#include "Nerova/engines/text_filters.h"
#include "Nerova/engines/whisper_window_decoder.h"
#include "whisper_fixture.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace nerova;
using namespace std::chrono_literals;

namespace {

// A box over a hand-driven clock that records what it sends.
struct BoxUnderTest {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> sent;
    EagerEmitBox box;

    explicit BoxUnderTest(std::string prompt = {}, size_t minLength = 0, bool simplify = false)
        : box({std::move(prompt), minLength, simplify, "en",
               [this](TranscriptionEvent e) {
                   EXPECT_FALSE(e.isFinal());
                   EXPECT_EQ(e.result.locale, "en");
                   sent.push_back(e.result.text);
               },
               [this] { return now; }})
    {
    }
};

} // namespace

TEST(EagerEmitBox, SendsOnlyNewLongerTextsAtMostEvery120ms)
{
    BoxUnderTest t;
    t.box.offer(" hello", 1);
    t.box.offer(" hello world", 1); // count not above the best so far
    t.now += 100ms;
    t.box.offer(" hello world", 2); // too soon, but 2 becomes the best count
    t.now += 100ms;
    t.box.offer(" hello world", 2); // same count again: skipped
    t.box.offer(" hello world again", 3);
    t.box.offer(" hello world again", 4); // unchanged text (and too soon)
    EXPECT_EQ(t.sent, (std::vector<std::string>{"hello", "hello world again"}));
    EXPECT_EQ(t.box.close(), "hello world again");
    t.now += 1s;
    t.box.offer(" late", 9); // after the decode ended
    EXPECT_EQ(t.sent.size(), 2u);
}

TEST(EagerEmitBox, CleansTheRunningText)
{
    struct Case {
        const char* name;
        std::string prompt;
        size_t minLength;
        bool simplify;
        std::string report;
        std::optional<std::string> sent;
    } cases[] = {
        {"prompt in front is cut", " earlier words", 0, false, " earlier words hello", "hello"},
        {"no prompt in front: nothing", " earlier words", 0, false, " hello", std::nullopt},
        {"split character at the end", "", 0, false, "說話\xEF\xBF\xBD\xEF\xBF\xBD ", "說話"},
        {"simplified", "", 0, true, " 說話\xEF\xBF\xBD", "说话"},
        {"as long as the last partial", "", 5, false, "abcde", std::nullopt},
        {"longer than the last partial", "", 5, false, "abcdef", "abcdef"},
        {"characters, not bytes", "", 2, false, "說話", std::nullopt},
        {"repetitions collapsed in the event", "", 0, false, "no no no no no no no no",
         collapseRepetitions("no no no no no no no no")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxUnderTest t(c.prompt, c.minLength, c.simplify);
        t.box.offer(c.report, 1);
        if (c.sent) {
            ASSERT_EQ(t.sent.size(), 1u);
            EXPECT_EQ(t.sent[0], *c.sent);
        } else {
            EXPECT_TRUE(t.sent.empty());
        }
    }
}

TEST(EagerEmitBox, ComparesTheTextBeforeCollapsing)
{
    BoxUnderTest t;
    t.box.offer("no no no no no no no no", 1);
    EXPECT_EQ(t.box.close(), "no no no no no no no no");
    EXPECT_EQ(t.sent, (std::vector<std::string>{collapseRepetitions("no no no no no no no no")}));
    EXPECT_NE(t.sent[0], "no no no no no no no no");
}

TEST(WhisperWatchdog, CarriesTheSecondsWaited)
{
    EXPECT_EQ(whisperWatchdogError(45s).reason(), ErrorReason::decodeWatchdog);
    EXPECT_EQ(whisperWatchdogError(45s).args(), std::vector<std::string>{"45"});
    EXPECT_EQ(whisperWatchdogError(1500ms).args(), std::vector<std::string>{"1.5"});
}

namespace {

// A window decoder over the generated model that records its eager partials.
struct DecoderUnderTest {
    std::shared_ptr<const WhisperModel> model;
    WhisperSession session;
    std::mutex mutex;
    std::vector<TranscriptionEvent> eager;
    std::function<void()> onEager;
    WhisperWindowDecoder decoder;

    explicit DecoderUnderTest(WhisperTuning tuning = lodra::test::testTuning(), const char* variant = "tiny-en",
                              std::string language = "en", WhisperPrompt prompt = {})
        : model(WhisperModel::load(lodra::test::whisperFile(variant)))
        , session(model)
        , decoder(session, {language, std::move(prompt), language == "zh",
                            [this](TranscriptionEvent e) {
                                {
                                    std::lock_guard lock(mutex);
                                    eager.push_back(std::move(e));
                                }
                                if (onEager)
                                    onEager();
                            },
                            tuning})
    {
    }

    DecodeResult decode(double seconds, std::stop_token stop = {}, std::string lastPartial = {})
    {
        DecodeRequest request;
        request.samples = lodra::test::tone(seconds);
        request.toSample = static_cast<std::int64_t>(request.samples.size());
        request.lastEmittedPartial = std::move(lastPartial);
        return decoder.decode(request, stop);
    }
};

} // namespace

TEST(WhisperWindowDecoder, DecodesAWindowAndReportsItsEagerPartials)
{
    DecoderUnderTest t;
    const DecodeResult result = t.decode(2.0);
    EXPECT_EQ(result.text, "hello world");
    ASSERT_TRUE(result.seconds);
    EXPECT_GT(*result.seconds, 0.0);
    ASSERT_FALSE(t.eager.empty());
    EXPECT_EQ(t.eager.front().result.text, "hello");
    EXPECT_EQ(result.eagerLastText, t.eager.back().result.text);

    // A partial of that length was already shown: nothing eager this time.
    t.eager.clear();
    const DecodeResult again = t.decode(2.0, {}, "hello world");
    EXPECT_EQ(again.text, "hello world");
    EXPECT_TRUE(t.eager.empty());
    EXPECT_FALSE(again.eagerLastText);
}

TEST(WhisperWindowDecoder, ThePromptPrimesTheDecoderButNeverShows)
{
    auto model = WhisperModel::load(lodra::test::whisperFile());
    DecoderUnderTest t(lodra::test::testTuning(), "tiny-en", "en", buildWhisperPrompt(*model, true, "hello world"));
    EXPECT_EQ(t.decode(1.0).text, "hello world");
    ASSERT_FALSE(t.eager.empty());
    EXPECT_EQ(t.eager.front().result.text, "hello");
}

TEST(WhisperWindowDecoder, SimplifiesChineseWhileItDecodes)
{
    DecoderUnderTest t(lodra::test::testTuning(), "tiny-zh", "zh");
    EXPECT_EQ(t.decode(1.0).text, "說話這是測試"); // the stream loop maps the returned text
    ASSERT_FALSE(t.eager.empty());
    EXPECT_EQ(t.eager.front().result.text, "说"); // the split 話 is held back
    for (const auto& e : t.eager)
        EXPECT_EQ(e.result.text.find("說"), std::string::npos) << e.result.text;
}

TEST(WhisperWindowDecoder, TheWatchdogAbortsAStuckDecode)
{
    WhisperTuning tuning = lodra::test::testTuning();
    tuning.watchdog = 1ms; // passes before whisper.cpp's first computation step
    DecoderUnderTest t(tuning);
    try {
        t.decode(2.0);
        FAIL() << "the watchdog did not fire";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, whisperWatchdogError(1ms));
    }
    // whisper.cpp stopped at once: it never reached a decoding step.
    EXPECT_TRUE(t.eager.empty());

    tuning.watchdog = 30s;
    DecoderUnderTest patient(tuning);
    EXPECT_EQ(patient.decode(2.0).text, "hello world");
}

TEST(WhisperWindowDecoder, CancellationStopsTheDecodeMidWindow)
{
    DecoderUnderTest t;
    std::stop_source stop;
    t.onEager = [&] { stop.request_stop(); }; // the first token is out: whisper.cpp is mid-window
    EXPECT_THROW(t.decode(2.0, stop.get_token()), DecodeCancelled);
    EXPECT_EQ(t.eager.size(), 1u);

    // The session decodes normally afterwards.
    t.onEager = nullptr;
    EXPECT_EQ(t.decode(1.0).text, "hello world");
}
