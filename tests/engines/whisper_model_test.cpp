#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_cpu_backend.h"
#include "Nerova/engines/whisper_model.h"
#include "Nerova/engines/whisper_model_provider.h"
#include "Nerova/engines/whisper_prompt.h"
#include "Nerova/engines/whisper_session.h"
#include "whisper_fixture.h"

#include <gtest/gtest.h>

#include "Nerova/core/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

using namespace nerova;
using lodra::test::TempDir;
namespace fs = std::filesystem;

namespace {

ErrorInfo loadError(const fs::path& file)
{
    try {
        WhisperModel::load(file);
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.kind(), TranscriptionError::Kind::backend);
        return e.info();
    }
    return {ErrorReason::unknown, {}, "loaded"};
}

} // namespace

TEST(WhisperModel, LoadsTheGeneratedModelAndItsVocabulary)
{
    const auto model = WhisperModel::load(lodra::test::whisperFile());
    EXPECT_EQ(model->firstSpecialToken(), 50256);
    EXPECT_EQ(model->encode(" hello world"), (std::vector<int>{1000, 1001}));
    EXPECT_EQ(model->decode(std::vector<int>{1000, 50257, 1001, 50363}), " hello world");
}

TEST(WhisperModel, SplitCharactersDecodeToReplacementCharacters)
{
    const auto model = WhisperModel::load(lodra::test::whisperFile("tiny-zh"));
    EXPECT_EQ(model->decode(std::vector<int>{1000}), " 說\xEF\xBF\xBD");
    EXPECT_EQ(model->decode(std::vector<int>{1000, 1001, 1002}), " 說話這是測試");
}

TEST(WhisperModel, DamagedFilesGiveAClearErrorInsteadOfACrash)
{
    const fs::path good = lodra::test::whisperFile();
    const auto size = fs::file_size(good);
    TempDir dir;
    struct Case {
        const char* name;
        std::uintmax_t keep;
    } cases[] = {
        {"empty", 0},
        {"inside the magic", 2},
        {"inside the hyper-parameters", 30},
        {"inside the mel filters", 1000},
        {"inside the vocabulary", 70000},
        {"inside the token embedding", size / 2},
        {"inside a tensor header", size - 64 * 4 - 40},
        {"one byte short", size - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string("cut-") + std::to_string(c.keep) + ".bin");
        lodra::test::copyPrefix(good, file, c.keep);
        const ErrorInfo error = loadError(file);
        EXPECT_EQ(error.reason, ErrorReason::whisperModelDamaged) << describe(error);
        EXPECT_NE(error.detail.find(file.string()), std::string::npos) << describe(error);
    }

    // Bytes after the last tensor and a wrong magic number are refused too.
    const fs::path longer = dir / "longer.bin";
    fs::copy_file(good, longer);
    std::ofstream(longer, std::ios::binary | std::ios::app) << "junk";
    EXPECT_EQ(loadError(longer).reason, ErrorReason::whisperModelDamaged);

    const fs::path magic = dir / "magic.bin";
    fs::copy_file(good, magic);
    std::fstream(magic, std::ios::binary | std::ios::in | std::ios::out).write("abcd", 4);
    EXPECT_EQ(loadError(magic).reason, ErrorReason::whisperModelDamaged);
    EXPECT_NE(loadError(magic).detail.find("not a ggml"), std::string::npos);

    EXPECT_EQ(loadError(dir / "missing.bin").reason, ErrorReason::whisperModelMissing);
}

// whisper.cpp asserts (ending the process) on a file type it has no weight
// type for; the thousands hold the quantisation version and are stripped.
TEST(WhisperModel, FileTypesWhisperCppCannotLoadAreRefused)
{
    TempDir dir;
    const std::int32_t ftypeOffset = 4 + 10 * 4; // magic, then the tenth hyper-parameter
    for (std::int32_t ftype : {-1, 4, 5, 6, 28, 1004, 2147483647}) {
        SCOPED_TRACE(ftype);
        const fs::path file = dir / ("ftype" + std::to_string(ftype) + ".bin");
        fs::copy_file(lodra::test::whisperFile(), file);
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(ftypeOffset);
        out.write(reinterpret_cast<const char*>(&ftype), sizeof ftype);
        out.close();
        const ErrorInfo error = loadError(file);
        EXPECT_EQ(error.reason, ErrorReason::whisperModelDamaged);
        EXPECT_NE(error.detail.find("unknown weight type ftype " + std::to_string(ftype)), std::string::npos)
            << error.detail;
    }
    // The generated model is F16 (1); with a quantisation version it still loads.
    const fs::path versioned = dir / "ftype1001.bin";
    fs::copy_file(lodra::test::whisperFile(), versioned);
    {
        std::fstream out(versioned, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(ftypeOffset);
        const std::int32_t ftype = 1001;
        out.write(reinterpret_cast<const char*>(&ftype), sizeof ftype);
    }
    EXPECT_EQ(loadError(versioned).detail, "loaded");
}

TEST(WhisperModel, FindsTheOneModelFileOfAFolder)
{
    TempDir dir;
    auto reasonFor = [](const fs::path& folder) {
        try {
            findWhisperModelFile(folder);
        } catch (const TranscriptionError& e) {
            return e.reason();
        }
        return ErrorReason::unknown;
    };
    EXPECT_EQ(reasonFor(dir / "absent"), ErrorReason::whisperFolderMissing);
    EXPECT_EQ(reasonFor(dir.path()), ErrorReason::whisperFolderEmpty);
    std::ofstream(dir / "ggml-base.bin") << "x";
    std::ofstream(dir / "notes.txt") << "x";
    EXPECT_EQ(findWhisperModelFile(dir.path()), dir / "ggml-base.bin");
    std::ofstream(dir / "ggml-small.bin") << "x";
    EXPECT_EQ(reasonFor(dir.path()), ErrorReason::whisperFolderAmbiguous);
}

namespace {

// Hands each line whisper.cpp logs to `onLine`, on the thread that logs it,
// while it lives.
class WhisperLogWatch {
public:
    explicit WhisperLogWatch(std::function<void(std::string_view)> onLine)
    {
        setLogSink([onLine = std::move(onLine)](LogLevel, std::string_view line) {
            if (line.starts_with("[whisper] "))
                onLine(line);
        });
    }
    ~WhisperLogWatch() { setLogSink(nullptr); }
    WhisperLogWatch(const WhisperLogWatch&) = delete;
    WhisperLogWatch& operator=(const WhisperLogWatch&) = delete;
};

// The bytes this process has read so far (from /proc/self/io: every
// thread's reads, from the disk or the page cache).
std::uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// Polls `done` until it holds (other threads make it hold) or a minute
// passed.
template <class Done>
bool pollUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace

// One file is loaded once at a time, whoever asks for it: callers that come
// while it loads wait for that load, and it goes on while any of them still
// wants it. One that nobody wants any more (every caller stopped; here as
// whisper.cpp begins to read the file, once all of them have come) gives up
// half-way, and nothing of it is kept: the next caller loads anew.
TEST(WhisperModel, OneFileLoadsOnceAtATimeAndGivesUpOnlyWhenNobodyWantsIt)
{
    struct Case {
        const char* name;
        std::vector<bool> stopped; // per caller; the first one loads, the others wait
    };
    const Case cases[] = {
        {"two callers share one load", {false, false}},
        {"the only caller is stopped", {true}},
        {"the loading caller is stopped, a waiting one still wants it", {true, false}},
        {"a waiting caller is stopped, the loading one still wants it", {false, true}},
        {"every caller is stopped", {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A file of its own: no model of an earlier case is at hand.
        const fs::path file = dir / "ggml-base.bin";
        fs::copy_file(lodra::test::whisperFile(), file);
        const std::size_t callers = c.stopped.size();
        std::vector<std::stop_source> stops(callers);
        std::vector<std::future<std::shared_ptr<const WhisperModel>>> waiting;
        bool watched = false;
        const int begun = WhisperModel::loadsBegun();
        const std::uint64_t readBefore = bytesRead();
        std::shared_ptr<const WhisperModel> loaded;
        {
            // On the loading caller's thread, as whisper.cpp starts on the file.
            WhisperLogWatch watch([&](std::string_view line) {
                if (watched || line.find("whisper_model_load: loading model") == std::string_view::npos)
                    return;
                watched = true;
                for (std::size_t i = 1; i < callers; ++i)
                    waiting.push_back(std::async(std::launch::async, [&file, token = stops[i].get_token()] {
                        return WhisperModel::load(file, token);
                    }));
                EXPECT_TRUE(pollUntil([&] { return WhisperModel::callersOf(file) == static_cast<int>(callers); }));
                for (std::size_t i = 0; i < callers; ++i)
                    if (c.stopped[i])
                        stops[i].request_stop();
            });
            loaded = WhisperModel::load(file, stops[0].get_token());
        }
        ASSERT_TRUE(watched);
        std::vector<std::shared_ptr<const WhisperModel>> got{loaded};
        for (auto& result : waiting)
            got.push_back(result.get());
        EXPECT_EQ(WhisperModel::loadsBegun() - begun, 1) << "one load for every caller";
        const bool wanted = std::find(c.stopped.begin(), c.stopped.end(), false) != c.stopped.end();
        // A whole load reads the whole file; one that gave up, hardly any of
        // its weights.
        const auto read = bytesRead() - readBefore;
        const auto size = fs::file_size(file);
        if (wanted)
            EXPECT_GE(read, size);
        else
            EXPECT_LT(read, size / 2) << "read on after the stop";
        std::shared_ptr<const WhisperModel> model;
        for (std::size_t i = 0; i < callers; ++i) {
            if (c.stopped[i]) {
                EXPECT_EQ(got[i], nullptr) << "caller " << i << " was stopped";
                continue;
            }
            ASSERT_NE(got[i], nullptr) << "caller " << i;
            if (model)
                EXPECT_EQ(got[i], model) << "the same model for every caller";
            model = got[i];
        }
        if (wanted) {
            EXPECT_EQ(model->encode(" hello world"), (std::vector<int>{1000, 1001})) << "a whole model";
            // Held by somebody: a later caller gets it as it is.
            EXPECT_EQ(WhisperModel::load(file), model);
            EXPECT_EQ(WhisperModel::loadsBegun() - begun, 1);
        } else {
            // Nothing of the load that gave up stays: the next one starts over.
            const auto again = WhisperModel::load(file);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->encode(" hello world"), (std::vector<int>{1000, 1001}));
            EXPECT_EQ(WhisperModel::loadsBegun() - begun, 2);
        }
    }
}

// A model file that changed since it was loaded (a model installed again)
// is another model, loaded anew even while the old one is held.
TEST(WhisperModel, AFileThatChangedIsLoadedAnew)
{
    TempDir dir;
    const fs::path file = dir / "ggml-base.bin";
    fs::copy_file(lodra::test::whisperFile(), file);
    const auto first = WhisperModel::load(file);
    const fs::path copy = dir / "new.bin";
    fs::copy_file(lodra::test::whisperFile("tiny-zh"), copy);
    fs::rename(copy, file);
    const auto second = WhisperModel::load(file);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

// A run's stop check is asked after every step of whisper.cpp's graphs, not
// only between them: many times over from a window's encoding to its first
// token (whisper.cpp itself asks once, when the encoding is done), so a stop
// that comes while a window is encoded ends the run there, before any token.
TEST(WhisperSession, AStopIsSeenWhileAWindowIsEncoded)
{
    const auto model = WhisperModel::load(lodra::test::whisperFile());
    ASSERT_TRUE(whisperStopsBetweenSteps());
    WhisperSession session(model);
    WhisperDecodeOptions options;
    options.threads = 1;
    const std::vector<float> audio = lodra::test::tone(2.0);
    struct Case {
        const char* name;
        int stopAtAsk; // 0: never
    };
    for (const Case& c : {Case{"not stopped", 0}, Case{"stopped at the fifth ask", 5}}) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        bool encoding = false;
        int asked = 0;  // while encoding, before the window's first token
        int tokens = 0;
        WhisperRunControl control;
        control.stop = stop.get_token();
        control.onWindow = [&] { encoding = true; };
        // One thread: every callback runs on this one.
        control.onProgress = [&](std::string_view, int) {
            encoding = false;
            ++tokens;
        };
        control.giveWay = [&] {
            if (encoding && ++asked == c.stopAtAsk)
                stop.request_stop();
            return false;
        };
        const WhisperSession::Result result = session.run(audio, options, control);
        if (c.stopAtAsk == 0) {
            EXPECT_EQ(result.end, WhisperSession::End::finished);
            EXPECT_GT(asked, 20) << "asked only between graphs";
            EXPECT_GT(tokens, 0);
        } else {
            EXPECT_EQ(result.end, WhisperSession::End::cancelled);
            EXPECT_EQ(tokens, 0) << "the stop waited for the encoding to end";
        }
    }
}

TEST(WhisperModelProvider, CallersThatArriveTogetherShareOneLoad)
{
    std::atomic<int> loads = 0;
    WhisperModelProvider provider([&] {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return WhisperModel::load(lodra::test::whisperFile());
    });
    auto a = std::async(std::launch::async, [&] { return provider.model(); });
    auto b = std::async(std::launch::async, [&] { return provider.model(); });
    const auto first = a.get();
    EXPECT_EQ(first, b.get());
    EXPECT_EQ(first, provider.model());
    EXPECT_EQ(loads, 1);
}

TEST(WhisperModelProvider, AFailedLoadIsForgottenAndTheNextRequestLoadsAgain)
{
    TempDir dir;
    const fs::path folder = dir / "base";
    lodra::test::copyPrefix(lodra::test::whisperFile(), folder / "ggml-base.bin", 5000);
    WhisperModelProvider provider(WhisperModelProvider::folderLoader(folder));

    EXPECT_THROW(provider.model(), TranscriptionError);
    EXPECT_THROW(provider.model(), TranscriptionError); // tried again, still damaged

    fs::copy_file(lodra::test::whisperFile(), folder / "ggml-base.bin", fs::copy_options::overwrite_existing);
    EXPECT_NE(provider.model(), nullptr);
}

TEST(WhisperModelProvider, AWaiterThatIsStoppedLeavesTheLoadRunning)
{
    std::atomic<int> loads = 0;
    std::promise<void> release;
    auto released = release.get_future().share();
    WhisperModelProvider provider([&] {
        ++loads;
        released.wait();
        return WhisperModel::load(lodra::test::whisperFile());
    });
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] { return provider.model(stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
    EXPECT_EQ(waiter.get(), nullptr);
    release.set_value();
    EXPECT_NE(provider.model(), nullptr);
    EXPECT_EQ(loads, 1);
}

TEST(WhisperModelProvider, AModelNameWithoutAFolderIsALoadError)
{
    WhisperModelProvider provider(WhisperModelProvider::sourceLoader("large-v3", std::nullopt, "/tmp"));
    try {
        provider.model();
        FAIL() << "loaded without a folder";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::whisperModelNotDownloaded) << e.what();
        EXPECT_EQ(e.args(), std::vector<std::string>{"large-v3"});
    }
}

TEST(WhisperPrompt, KeepsTheLastTwoHundredOrdinaryTokens)
{
    const auto model = WhisperModel::load(lodra::test::whisperFile());

    EXPECT_FALSE(buildWhisperPrompt(*model, true, std::nullopt).tokens);
    EXPECT_FALSE(buildWhisperPrompt(*model, true, "").tokens);
    EXPECT_FALSE(buildWhisperPrompt(*model, false, "hello world").tokens);
    EXPECT_EQ(buildWhisperPrompt(*model, false, "hello world").text, "");

    const WhisperPrompt short_ = buildWhisperPrompt(*model, true, "hello world");
    EXPECT_EQ(short_.tokens, (std::vector<int>{1000, 1001}));
    EXPECT_EQ(short_.text, " hello world");

    // 115 × "hello world" = 230 ordinary ids: the first 30 are dropped.
    std::string words = "opening";
    for (int i = 0; i < 115; ++i)
        words += " hello world";
    const auto all = model->encode(" " + words);
    ASSERT_GT(all.size(), 230u);
    const WhisperPrompt longer = buildWhisperPrompt(*model, true, words);
    ASSERT_TRUE(longer.tokens);
    EXPECT_EQ(*longer.tokens, std::vector<int>(all.end() - 200, all.end()));
    EXPECT_EQ(longer.text.substr(0, 12), " hello world");
}
