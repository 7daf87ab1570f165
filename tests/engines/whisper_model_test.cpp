#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_model.h"
#include "Nerova/engines/whisper_model_provider.h"
#include "Nerova/engines/whisper_prompt.h"
#include "Nerova/engines/whisper_session.h"
#include "whisper_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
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
