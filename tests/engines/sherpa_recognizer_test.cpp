// The sherpa-onnx recognizer over the real library and the generated models.
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/transcription_types.h"
#include "tests/engines/sherpa_test_support.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace nerova;
using lodra::test::TempDir;
using nerova::test::copyTree;
using nerova::test::onnxFixture;
using nerova::test::tone;

namespace {

void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

} // namespace

TEST(SherpaKind, RawValuesRoundTripAndNothingElseIsAKind)
{
    for (auto kind : {SherpaOnnxKind::senseVoice, SherpaOnnxKind::paraformer, SherpaOnnxKind::qwen3ASR})
        EXPECT_EQ(sherpaKindFromRawValue(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(SherpaOnnxKind::qwen3ASR), "qwen3ASR");
    for (const char* other : {"", "SenseVoice", "sense_voice", "whisper", "qwen3asr"})
        EXPECT_EQ(sherpaKindFromRawValue(other), std::nullopt) << other;
}

TEST(SherpaKind, DetectKindByFilesAndFolderName)
{
    struct Case {
        const char* folder;
        std::vector<const char*> files;
        std::optional<SherpaOnnxKind> kind;
    };
    const std::vector<Case> cases = {
        {"sherpa-onnx-sense-voice", {"model.onnx", "tokens.txt"}, SherpaOnnxKind::senseVoice},
        {"MySenseModel", {"model.onnx"}, SherpaOnnxKind::senseVoice},
        {"paraformer-zh", {"model.onnx", "tokens.txt"}, SherpaOnnxKind::paraformer},
        {"anything", {"conv_frontend.onnx"}, SherpaOnnxKind::qwen3ASR},
        {"sense-voice-but-qwen", {"conv_frontend.onnx", "model.onnx"}, SherpaOnnxKind::qwen3ASR},
        {"plain-model", {"model.onnx"}, std::nullopt},
        {"openai_whisper-base", {"ggml-base.bin"}, std::nullopt},
        // A folder of a family lacking its files is still that family: its
        // check names the missing file (a release with other file names).
        {"sherpa-onnx-paraformer-zh", {"model.int8.onnx", "tokens.txt"}, SherpaOnnxKind::paraformer},
        {"paraformer-empty", {}, SherpaOnnxKind::paraformer},
        {"sense-tokens-only", {"tokens.txt"}, SherpaOnnxKind::senseVoice},
        {"sherpa-onnx-qwen3-asr-0.6b-int8", {}, SherpaOnnxKind::qwen3ASR},
    };
    TempDir dir;
    for (const auto& c : cases) {
        fs::path folder = dir / c.folder;
        fs::create_directories(folder);
        for (const char* f : c.files)
            touch(folder / f);
        EXPECT_EQ(detectSherpaKind(folder), c.kind) << c.folder;
    }
    EXPECT_EQ(detectSherpaKind(dir / "missing-folder"), std::nullopt);
    // A trailing separator still names the folder.
    EXPECT_EQ(detectSherpaKind(fs::path((dir / "MySenseModel").string() + "/")), SherpaOnnxKind::senseVoice);
}

TEST(SherpaRecognizerConfig, EachKindSetsItsMembersAndLeavesTheRestZero)
{
    const fs::path folder = "/models/m";
    CStrings strings;
    auto sv = buildRecognizerConfig(SherpaOnnxKind::senseVoice, folder, std::nullopt, strings);
    auto svEn = buildRecognizerConfig(SherpaOnnxKind::senseVoice, folder, std::string("en"), strings);
    auto pf = buildRecognizerConfig(SherpaOnnxKind::paraformer, folder, std::string("zh"), strings);
    auto qw = buildRecognizerConfig(SherpaOnnxKind::qwen3ASR, folder, std::nullopt, strings);

    for (const auto* c : {&sv, &pf, &qw}) {
        EXPECT_EQ(c->feat_config.sample_rate, 16000);
        EXPECT_EQ(c->feat_config.feature_dim, 80);
        EXPECT_EQ(c->model_config.num_threads, 4);
        EXPECT_STREQ(c->model_config.provider, "cpu");
        EXPECT_STREQ(c->decoding_method, "greedy_search");
        EXPECT_EQ(c->model_config.debug, 0);
        EXPECT_EQ(c->max_active_paths, 0);
        EXPECT_EQ(c->hotwords_file, nullptr);
        EXPECT_EQ(c->model_config.model_type, nullptr);
    }
    EXPECT_STREQ(sv.model_config.tokens, "/models/m/tokens.txt");
    EXPECT_STREQ(sv.model_config.sense_voice.model, "/models/m/model.onnx");
    EXPECT_STREQ(sv.model_config.sense_voice.language, "auto");
    EXPECT_STREQ(svEn.model_config.sense_voice.language, "en");
    EXPECT_EQ(sv.model_config.sense_voice.use_itn, 1);
    EXPECT_EQ(sv.model_config.paraformer.model, nullptr);

    EXPECT_STREQ(pf.model_config.tokens, "/models/m/tokens.txt");
    EXPECT_STREQ(pf.model_config.paraformer.model, "/models/m/model.onnx");
    EXPECT_EQ(pf.model_config.sense_voice.model, nullptr);
    EXPECT_EQ(pf.model_config.sense_voice.language, nullptr);

    EXPECT_EQ(qw.model_config.tokens, nullptr);
    EXPECT_STREQ(qw.model_config.qwen3_asr.conv_frontend, "/models/m/conv_frontend.onnx");
    EXPECT_STREQ(qw.model_config.qwen3_asr.encoder, "/models/m/encoder.int8.onnx");
    EXPECT_STREQ(qw.model_config.qwen3_asr.decoder, "/models/m/decoder.int8.onnx");
    EXPECT_STREQ(qw.model_config.qwen3_asr.tokenizer, "/models/m/tokenizer");
    EXPECT_EQ(qw.model_config.qwen3_asr.max_total_len, qwen3MaxTotalLen);
    EXPECT_EQ(qw.model_config.qwen3_asr.max_new_tokens, 512);
    EXPECT_EQ(qw.model_config.qwen3_asr.temperature, 0.0f);
    EXPECT_EQ(qw.model_config.qwen3_asr.hotwords, nullptr);
    EXPECT_EQ(qw.model_config.sense_voice.model, nullptr);
}

// Every kind through the real library: creation, then a decode whose text the
// generated model fixes. A declaration that does not match the library's
// structs shows up here as a failed creation or a wrong text.
TEST(SherpaRecognizer, EachKindDecodesItsFixedText)
{
    struct Case {
        const char* folder;
        SherpaOnnxKind kind;
        const char* text;
    };
    for (const Case& c : {Case{"sense-voice", SherpaOnnxKind::senseVoice, "hello world"},
                          Case{"sense-voice-hant", SherpaOnnxKind::senseVoice, "這個測試"},
                          Case{"paraformer", SherpaOnnxKind::paraformer, "你好世界"},
                          Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "hello world"}}) {
        SCOPED_TRACE(c.folder);
        RecognizerProvider provider(onnxFixture(c.folder), c.kind, std::nullopt, std::nullopt);
        auto recognizer = provider.recognizer();
        ASSERT_NE(recognizer, nullptr);
        EXPECT_EQ(recognizer->decode(tone(1.0, 300)), c.text);
        // A second decode on the same recognizer starts from scratch.
        EXPECT_EQ(recognizer->decode(tone(2.5, 500)), c.text);
        EXPECT_EQ(recognizer->decode({}), "");
        EXPECT_EQ(recognizer->punctuator(), nullptr);
    }
}

TEST(SherpaRecognizer, TheLibrarysDecodeErrorsReachTheCallerTyped)
{
    // The library catches the model's error on long audio itself and hands
    // back an empty result; a SenseVoice result without its tags says so.
    RecognizerProvider provider(onnxFixture("runs-badly/sense-voice-fails-on-long-audio"),
                                SherpaOnnxKind::senseVoice, std::nullopt, std::nullopt);
    auto recognizer = provider.recognizer();
    EXPECT_EQ(recognizer->decode(tone(1.0, 300)), "hello");
    try {
        (void)recognizer->decode(tone(6.0, 300));
        FAIL() << "an error of the library became an empty result";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::recognizerDecodeFailed) << e.what();
    }
    // The recognizer goes on serving.
    EXPECT_EQ(recognizer->decode(tone(1.0, 300)), "hello");
}

TEST(SherpaRecognizer, TheOutputCarriesSenseVoicesTagAndTheTokenCount)
{
    RecognizerProvider sound(onnxFixture("sense-voice"), SherpaOnnxKind::senseVoice, std::nullopt, std::nullopt);
    const auto output = sound.recognizer()->decodeOutput(tone(1.0, 300));
    EXPECT_EQ(output.text, "hello world");
    EXPECT_EQ(output.lang, "<|en|>");
    EXPECT_EQ(output.tokens, 2);
    RecognizerProvider silent(onnxFixture("runs-badly/sense-voice-silent"), SherpaOnnxKind::senseVoice, std::nullopt,
                              std::nullopt);
    EXPECT_THROW((void)silent.recognizer()->decodeOutput(tone(1.0, 300)), TranscriptionError);
    // Qwen3-ASR told the language answers with text at once.
    RecognizerProvider qwen(onnxFixture("qwen3-asr"), SherpaOnnxKind::qwen3ASR, std::nullopt, std::nullopt);
    EXPECT_GE(qwen.recognizer()->decodeOutput(tone(1.0, 300), {{"language", "English"}}).tokens, 1);
}

TEST(SherpaRecognizer, QwenDecodesLongSegmentsInFull)
{
    RecognizerProvider provider(onnxFixture("qwen3-asr"), SherpaOnnxKind::qwen3ASR, std::nullopt, std::nullopt);
    // 45 s make about 590 audio tokens. Under the library's default total
    // length (512) the prompt alone fills it and the text stops after its
    // first token.
    EXPECT_EQ(provider.recognizer()->decode(tone(45.0, 300)), "hello world");
}

TEST(SherpaRecognizer, ParaformerNeverGetsAudioShorterThanItsFrameStack)
{
    RecognizerProvider provider(onnxFixture("paraformer"), SherpaOnnxKind::paraformer, std::nullopt, std::nullopt);
    auto recognizer = provider.recognizer();
    for (size_t n : {1u, 100u, 1360u, 1599u})
        EXPECT_EQ(recognizer->decode(tone(n / 16000.0, 300)), "") << n;
    EXPECT_EQ(recognizer->decode(tone(0.1, 300)), "你好世界");
}

TEST(SherpaRecognizer, ParaformerGetsAPunctuatorOnlyWhenOneLoads)
{
    RecognizerProvider withPunct(onnxFixture("paraformer"), SherpaOnnxKind::paraformer, std::nullopt,
                                 onnxFixture("punct") / "model.onnx");
    auto recognizer = withPunct.recognizer();
    ASSERT_NE(recognizer->punctuator(), nullptr);
    EXPECT_EQ(recognizer->punctuator()->punctuate(recognizer->decode(tone(1.0, 300))), "你好，世界。");

    // A damaged punctuation model: Paraformer runs without punctuation.
    RecognizerProvider damaged(onnxFixture("paraformer"), SherpaOnnxKind::paraformer, std::nullopt,
                               onnxFixture("hazards/punct-missing-mark") / "model.onnx");
    EXPECT_EQ(damaged.recognizer()->punctuator(), nullptr);

    // Other kinds never get one.
    RecognizerProvider senseVoice(onnxFixture("sense-voice"), SherpaOnnxKind::senseVoice, std::nullopt,
                                  onnxFixture("punct") / "model.onnx");
    EXPECT_EQ(senseVoice.recognizer()->punctuator(), nullptr);
}

TEST(SherpaRecognizerProvider, ConcurrentRequestsShareOneCreation)
{
    RecognizerProvider provider(onnxFixture("sense-voice"), SherpaOnnxKind::senseVoice, std::nullopt, std::nullopt);
    std::vector<std::shared_ptr<Recognizer>> got(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = provider.recognizer(); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : got) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r, got.front());
    }
    EXPECT_EQ(provider.recognizer(), got.front());
}

TEST(SherpaRecognizerProvider, AFailedCreationNamesTheFolderAndTheNextRequestRetries)
{
    TempDir dir;
    const fs::path folder = dir / "sense-voice-small";
    copyTree(onnxFixture("sense-voice"), folder);
    fs::rename(folder / "tokens.txt", dir / "tokens.txt");

    RecognizerProvider provider(folder, SherpaOnnxKind::senseVoice, std::nullopt, std::nullopt);
    try {
        provider.recognizer();
        FAIL() << "created without tokens.txt";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.kind(), TranscriptionError::Kind::backend);
        EXPECT_EQ(e.reason(), ErrorReason::recognizerCreationFailed) << e.what();
        EXPECT_TRUE(e.detail().starts_with("sense-voice-small (tokens.txt: does not exist")) << e.what();
    }
    fs::rename(dir / "tokens.txt", folder / "tokens.txt");
    auto recognizer = provider.recognizer();
    ASSERT_NE(recognizer, nullptr);
    EXPECT_EQ(recognizer->decode(tone(1.0, 300)), "hello world");
}

TEST(SherpaRecognizerProvider, ACallerThatStopsWaitingLeavesTheCreationToOthers)
{
    RecognizerProvider provider(onnxFixture("qwen3-asr"), SherpaOnnxKind::qwen3ASR, std::nullopt, std::nullopt);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(provider.recognizer(stop.get_token()), nullptr);
    auto recognizer = provider.recognizer();
    ASSERT_NE(recognizer, nullptr);
    EXPECT_EQ(recognizer->decode(tone(1.0, 300)), "hello world");
    // Once created, even a stopped caller gets it.
    EXPECT_EQ(provider.recognizer(stop.get_token()), recognizer);
}
