#include "Lodra/recognition/model_catalog.h"
#include "Nerova/models/model_folders.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace lodra;
namespace fs = std::filesystem;
using lodra::test::TempDir;

namespace {
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}
} // namespace

TEST(ModelCatalogTest, TwelveEntriesInOrderWithConsistentFlags)
{
    const auto& all = ModelCatalog::all();
    std::vector<std::string> ids;
    for (const auto& e : all)
        ids.push_back(e.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"qwen3-asr-0.6b", "base", "apple-speech", "small", "medium",
                                             "large-v3-turbo", "large-v3", "sensevoice-small", "paraformer-large",
                                             "diar-segmentation", "diar-embedding", "punct-ct-transformer"}));
    std::set<std::string> variants;
    for (const auto& e : all) {
        SCOPED_TRACE(e.id());
        EXPECT_TRUE(nerova::isPlainFolderName(e.descriptor.variant)); // the library refuses any other
        variants.insert(e.descriptor.variant);
        if (e.isComponent) {
            EXPECT_EQ(e.speed, 0);
            EXPECT_EQ(e.acc, 0);
            EXPECT_TRUE(e.hidden);
            EXPECT_FALSE(e.engineReady);
        } else {
            EXPECT_TRUE(e.engineReady);
            EXPECT_GE(e.speed, 1);
            EXPECT_LE(e.speed, 4);
            EXPECT_GE(e.acc, 1);
            EXPECT_LE(e.acc, 4);
        }
        if (e.descriptor.isSystemProvided) {
            EXPECT_FALSE(e.descriptor.sourceRepo);
        } else {
            // Every downloadable model names its repository and its files.
            ASSERT_TRUE(e.descriptor.sourceRepo);
            ASSERT_TRUE(e.descriptor.sourceFiles);
            EXPECT_FALSE(e.descriptor.sourceFiles->empty());
            EXPECT_GT(e.descriptor.estimatedBytes, 0);
        }
        EXPECT_FALSE(e.cnTagline.empty());
        EXPECT_FALSE(e.enLangs.empty());
    }
    EXPECT_EQ(variants.size(), all.size());
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& e) { return e.isComponent; }), 3);
    EXPECT_EQ(ModelCatalog::descriptors().size(), 12u);
    EXPECT_EQ(ModelCatalog::descriptors()[7], all[7].descriptor);
}

TEST(ModelCatalogTest, EveryDownloadNamesTheRepositoryAndFilesTheHubsPublish)
{
    // The repositories and file names as sherpa-onnx and whisper.cpp publish
    // them; a name that differs from the release 404s on every hub.
    using Files = std::vector<std::string>;
    const std::tuple<const char*, const char*, const char*, Files> cases[] = {
        {"qwen3-asr-0.6b", "sherpa-onnx-qwen3-asr-0.6b-int8", "csukuangfj2/sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25",
         {"conv_frontend.onnx", "encoder.int8.onnx", "decoder.int8.onnx", "tokenizer/"}},
        {"base", "openai_whisper-base", "ggerganov/whisper.cpp", {"ggml-base.bin"}},
        {"small", "openai_whisper-small", "ggerganov/whisper.cpp", {"ggml-small.bin"}},
        {"medium", "openai_whisper-medium", "ggerganov/whisper.cpp", {"ggml-medium.bin"}},
        {"large-v3-turbo", "openai_whisper-large-v3-v20240930_turbo", "ggerganov/whisper.cpp",
         {"ggml-large-v3-turbo.bin"}},
        {"large-v3", "openai_whisper-large-v3", "ggerganov/whisper.cpp", {"ggml-large-v3.bin"}},
        {"sensevoice-small", "sherpa-onnx-sense-voice", "csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17",
         {"model.onnx", "tokens.txt"}},
        {"paraformer-large", "sherpa-onnx-paraformer-zh", "csukuangfj/sherpa-onnx-paraformer-zh-2024-03-09",
         {"model.onnx", "tokens.txt"}},
        {"diar-segmentation", "sherpa-onnx-pyannote-segmentation-3-0", "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0",
         {"model.onnx"}},
        {"diar-embedding", "speaker-embedding-eres2net", "csukuangfj/speaker-embedding-models",
         {"3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx"}},
        {"punct-ct-transformer", "sherpa-onnx-punct-ct-transformer-zh-en",
         "csukuangfj/sherpa-onnx-punct-ct-transformer-zh-en-vocab272727-2024-04-12", {"model.onnx"}},
    };
    for (const auto& [id, variant, repo, files] : cases) {
        const auto e = ModelCatalog::entry(id);
        ASSERT_TRUE(e) << id;
        EXPECT_EQ(e->descriptor.variant, variant) << id;
        EXPECT_EQ(e->descriptor.sourceRepo, repo) << id;
        EXPECT_EQ(e->descriptor.sourceFiles, files) << id;
    }
    const std::pair<const char*, std::int64_t> whisperSizes[] = {
        {"base", 147'951'465}, {"small", 487'601'967}, {"medium", 1'533'763'059},
        {"large-v3-turbo", 1'624'555'275}, {"large-v3", 3'095'033'483},
    };
    for (const auto& [id, bytes] : whisperSizes)
        EXPECT_EQ(ModelCatalog::entry(id)->descriptor.estimatedBytes, bytes) << id;
    const auto system = ModelCatalog::entry("apple-speech");
    ASSERT_TRUE(system);
    EXPECT_TRUE(system->descriptor.isSystemProvided);
    EXPECT_EQ(system->name, "System Speech");
}

// Each engine names the recognizer that runs it; the large-v3 models go
// without Whisper's prompt, which they repeat; components run nothing.
TEST(ModelCatalogTest, EveryEngineNamesItsRecognizer)
{
    using Family = RecognizerChoice::Family;
    using nerova::SherpaOnnxKind;
    const std::vector<std::pair<std::string, RecognizerChoice>> expected = {
        {"qwen3-asr-0.6b", RecognizerChoice::sherpaOnnx(SherpaOnnxKind::qwen3ASR)},
        {"base", RecognizerChoice::whisper()},
        {"apple-speech", RecognizerChoice::system()},
        {"small", RecognizerChoice::whisper()},
        {"medium", RecognizerChoice::whisper()},
        {"large-v3-turbo", RecognizerChoice::whisper(false)},
        {"large-v3", RecognizerChoice::whisper(false)},
        {"sensevoice-small", RecognizerChoice::sherpaOnnx(SherpaOnnxKind::senseVoice)},
        {"paraformer-large", RecognizerChoice::sherpaOnnx(SherpaOnnxKind::paraformer)},
    };
    for (const auto& [id, choice] : expected)
        EXPECT_EQ(ModelCatalog::entry(id)->recognizer, choice) << id;
    for (const auto& entry : ModelCatalog::all())
        EXPECT_EQ(entry.recognizer.family == Family::none, entry.isComponent) << entry.id();
}

TEST(ModelCatalogTest, LookupsAreExact)
{
    EXPECT_EQ(ModelCatalog::entry("base")->name, "OpenAI Whisper Base");
    for (const char* missing : {"Base", "", "nope", "base "})
        EXPECT_FALSE(ModelCatalog::entry(missing)) << missing;
    ASSERT_TRUE(ModelCatalog::recommended());
    EXPECT_EQ(ModelCatalog::recommended()->id(), "qwen3-asr-0.6b");
}

TEST(ModelCatalogTest, BundledLocations)
{
    TempDir resources;
    const fs::path root = resources / "BundledModels";
    EXPECT_TRUE(ModelCatalog::bundledLocations(ModelCatalog::all(), std::nullopt).empty());
    EXPECT_TRUE(ModelCatalog::bundledLocations(ModelCatalog::all(), resources.path()).empty());

    // Segmentation complete, embedding missing; a non-bundled model's files
    // present under the bundle root do not count.
    touch(root / "sherpa-onnx-pyannote-segmentation-3-0/model.onnx");
    touch(root / "sherpa-onnx-paraformer-zh/model.onnx");
    touch(root / "sherpa-onnx-paraformer-zh/tokens.txt");
    fs::create_directories(root / "speaker-embedding-eres2net");
    auto found = ModelCatalog::bundledLocations(ModelCatalog::all(), resources.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at("diar-segmentation"), root / "sherpa-onnx-pyannote-segmentation-3-0");

    touch(root / "speaker-embedding-eres2net/3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx");
    EXPECT_EQ(ModelCatalog::bundledLocations(ModelCatalog::all(), resources.path()).size(), 2u);

    // Bundled entries without a file list, or with one that leaves the folder.
    auto entry = *ModelCatalog::entry("diar-segmentation");
    touch(root / "escape.onnx");
    std::vector<ModelCatalogEntry> odd;
    for (auto files : {std::optional<std::vector<std::string>>{}, std::optional{std::vector<std::string>{}},
                       std::optional{std::vector<std::string>{"../escape.onnx"}}}) {
        entry.descriptor.sourceFiles = files;
        odd.push_back(entry);
    }
    EXPECT_TRUE(ModelCatalog::bundledLocations(odd, resources.path()).empty());
}

TEST(ModelCatalogTest, SizeLabels)
{
    const auto system = *ModelCatalog::entry("apple-speech");
    EXPECT_EQ(system.sizeLabel(true), "Built-in");
    EXPECT_EQ(system.sizeLabel(false), "系统内置");
    for (const auto& e : ModelCatalog::all()) {
        if (!e.descriptor.isSystemProvided) {
            EXPECT_EQ(e.sizeLabel(true), e.sizeLabel(false));
            EXPECT_EQ(e.sizeLabel(true), formatByteCount(e.descriptor.estimatedBytes));
        }
    }
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},           {1, "1 byte"},          {999, "999 bytes"},         {1000, "1 KB"},
        {999'499, "999 KB"},      {999'500, "1 MB"},      {6'100'000, "6.1 MB"},      {39'000'000, "39 MB"},
        {147'951'465, "148 MB"},  {487'601'967, "487.6 MB"}, {1'533'763'059, "1.53 GB"}, {3'095'033'483, "3.1 GB"},
        {987'000'000, "987 MB"},  {999'960'000, "1 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}
