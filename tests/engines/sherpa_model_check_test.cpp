// Damaged models must end in an error message, never in the end of the
// process: each case here would make sherpa-onnx exit, abort or crash if it
// reached the library.
#include "Nerova/engines/onnx_model_scan.h"
#include "Nerova/engines/sherpa_model_check.h"
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/transcription_types.h"
#include "tests/engines/sherpa_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace nerova;
using lodra::test::TempDir;
using nerova::test::copyTree;
using nerova::test::onnxFixture;
using nerova::test::tone;

namespace {

// Creates a recognizer for `folder` and returns the detail of its creation
// error ("" when creation succeeded).
std::string creationError(const fs::path& folder, SherpaOnnxKind kind)
{
    RecognizerProvider provider(folder, kind, std::nullopt, std::nullopt);
    try {
        provider.recognizer();
        return "";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.reason(), ErrorReason::recognizerCreationFailed) << e.what();
        return e.detail();
    }
}

void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Offset of the first metadata record: the models are written with their
// metadata last, so a copy cut there still parses as a model.
size_t metadataOffset(const std::string& bytes, const std::string& firstKey)
{
    size_t at = bytes.find(firstKey);
    EXPECT_NE(at, std::string::npos);
    // tag (0x72), entry length, key tag (0x0a), key length, key
    return at - 4;
}

} // namespace

TEST(OnnxModelScan, ReadsMetadataInputsAndOutputs)
{
    auto info = scanOnnxModel(onnxFixture("sense-voice") / "model.onnx");
    EXPECT_EQ(info.meta("vocab_size"), "7");
    EXPECT_EQ(info.meta("lfr_window_size"), "7");
    EXPECT_EQ(info.meta("absent"), std::nullopt);
    ASSERT_EQ(info.inputs.size(), 4u); // the initializers are not inputs
    EXPECT_EQ(info.inputs[0].name, "x");
    EXPECT_EQ(info.inputs[0].elementType, OnnxType::float32);
    EXPECT_EQ(info.inputs[0].dims, (std::vector<int64_t>{-1, -1, 560}));
    ASSERT_EQ(info.outputs.size(), 1u);
    EXPECT_EQ(info.outputs[0].dims, (std::vector<int64_t>{-1, -1, 7}));
    EXPECT_TRUE(info.externalDataFiles.empty());

    auto decoder = scanOnnxModel(onnxFixture("qwen3-asr") / "decoder.int8.onnx");
    EXPECT_EQ(decoder.inputs.size(), 6u);
    EXPECT_EQ(decoder.outputs.size(), 3u);
}

TEST(OnnxModelScan, RejectsEmptyTruncatedAndForeignFiles)
{
    TempDir dir;
    const std::string model = readFile(onnxFixture("paraformer") / "model.onnx");
    writeFile(dir / "empty.onnx", "");
    writeFile(dir / "half.onnx", model.substr(0, model.size() / 2));
    writeFile(dir / "one-byte-short.onnx", model.substr(0, model.size() - 1));
    writeFile(dir / "text.onnx", "this is not a model, just some text\n");
    for (const char* name : {"empty.onnx", "half.onnx", "one-byte-short.onnx", "text.onnx"})
        EXPECT_THROW(scanOnnxModel(dir / name), OnnxScanError) << name;
    EXPECT_THROW(scanOnnxModel(dir / "absent.onnx"), OnnxScanError);
    EXPECT_THROW(scanOnnxModel(dir.path()), OnnxScanError);
}

// Each kind's files, each cut short: the error names the file.
TEST(SherpaModelCheck, TruncatedModelFilesAreRefusedByName)
{
    struct Case {
        const char* fixture;
        SherpaOnnxKind kind;
        const char* file;
    };
    for (const Case& c : {Case{"sense-voice", SherpaOnnxKind::senseVoice, "model.onnx"},
                          Case{"paraformer", SherpaOnnxKind::paraformer, "model.onnx"},
                          Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "conv_frontend.onnx"},
                          Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "encoder.int8.onnx"},
                          Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "decoder.int8.onnx"}}) {
        for (double fraction : {0.0, 0.3, 0.9}) {
            TempDir dir;
            const fs::path folder = dir / c.fixture;
            copyTree(onnxFixture(c.fixture), folder);
            nerova::test::truncateFile(folder / c.file, fraction);
            std::string message = creationError(folder, c.kind);
            EXPECT_NE(message.find(std::string(c.file) + ": "), std::string::npos)
                << c.fixture << "/" << c.file << " at " << fraction << ": " << message;
        }
    }
}

TEST(SherpaModelCheck, AFileCutJustBeforeItsMetadataIsMissingKeys)
{
    TempDir dir;
    const fs::path folder = dir / "sense-voice";
    copyTree(onnxFixture("sense-voice"), folder);
    std::string bytes = readFile(folder / "model.onnx");
    writeFile(folder / "model.onnx", bytes.substr(0, metadataOffset(bytes, "vocab_size")));
    std::string message = creationError(folder, SherpaOnnxKind::senseVoice);
    EXPECT_NE(message.find("model.onnx: missing metadata \"vocab_size\""), std::string::npos) << message;
}

// The defects the library would die on, one per generated hazard model.
TEST(SherpaModelCheck, EachLibraryHazardIsAnError)
{
    struct Case {
        const char* hazard;
        SherpaOnnxKind kind;
        const char* detail;
    };
    for (const Case& c : {
             Case{"sense-voice-no-vocab-size", SherpaOnnxKind::senseVoice, "model.onnx: missing metadata \"vocab_size\""},
             Case{"sense-voice-three-inputs", SherpaOnnxKind::senseVoice, "model.onnx: 3 inputs, expected 4"},
             Case{"paraformer-three-outputs", SherpaOnnxKind::paraformer, "model.onnx: 3 outputs"},
             Case{"paraformer-no-eos", SherpaOnnxKind::paraformer, "tokens.txt: missing end token </s>"},
             Case{"paraformer-no-neg-mean", SherpaOnnxKind::paraformer, "model.onnx: missing metadata \"neg_mean\""},
             Case{"paraformer-short-cmvn", SherpaOnnxKind::paraformer, "neg_mean and inv_stddev need 560 values"},
             Case{"qwen3-asr-no-asr-text", SherpaOnnxKind::qwen3ASR, "vocab.json: missing token <asr_text>"},
             Case{"qwen3-asr-decoder-outputs", SherpaOnnxKind::qwen3ASR, "decoder.int8.onnx: 2 outputs"},
             Case{"qwen3-asr-kv-type", SherpaOnnxKind::qwen3ASR, "present_key_0 and cache input past_key_0 differ in type"},
         }) {
        std::string message = creationError(onnxFixture(std::string("hazards/") + c.hazard), c.kind);
        EXPECT_NE(message.find(c.detail), std::string::npos) << c.hazard << ": " << message;
    }
}

// Companion files edited by hand: each edit would end or crash the library.
TEST(SherpaModelCheck, DamagedCompanionFilesAreErrors)
{
    struct Case {
        const char* fixture;
        SherpaOnnxKind kind;
        const char* file;
        const char* content; // nullptr: remove the file
        const char* detail;
    };
    for (const Case& c : {
             Case{"sense-voice", SherpaOnnxKind::senseVoice, "tokens.txt", nullptr, "tokens.txt: does not exist"},
             Case{"sense-voice", SherpaOnnxKind::senseVoice, "tokens.txt", "a 0\nb 1 extra\n", "line 2 is malformed"},
             Case{"paraformer", SherpaOnnxKind::paraformer, "tokens.txt", "<blank> 0\n<s> 1\n", "</s>"},
             Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "tokenizer/vocab.json", "{not json", "vocab.json: cannot be parsed"},
             Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "tokenizer/vocab.json", "[1, 2]", "vocab.json: cannot be parsed"},
             Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "tokenizer/vocab.json", nullptr, "vocab.json: does not exist"},
             Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "tokenizer/merges.txt", nullptr, "merges.txt: does not exist"},
             Case{"qwen3-asr", SherpaOnnxKind::qwen3ASR, "tokenizer/vocab.json", R"({"<asr_text>": 2147483647})",
                  "vocab.json: token id out of the plausible range"},
         }) {
        TempDir dir;
        const fs::path folder = dir / c.fixture;
        copyTree(onnxFixture(c.fixture), folder);
        if (c.content)
            writeFile(folder / c.file, c.content);
        else
            fs::remove(folder / c.file);
        std::string message = creationError(folder, c.kind);
        EXPECT_NE(message.find(c.detail), std::string::npos) << c.file << ": " << message;
    }
}

// Well-formed models with one value the library reads into a 32-bit int or a
// float, divides by, or sizes its buffers by: each is refused by name.
TEST(SherpaModelCheck, ValuesOutsideWhatTheLibraryCanReadAreRefused)
{
    using Check = void (*)(const fs::path&);
    const std::string embedding = "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";
    struct Case {
        const char* damaged;
        Check check;
        std::string file; // inside the folder; empty: the folder itself is checked
        const char* detail;
    };
    for (const Case& c : {
             Case{"sense-voice-vocab-beyond-32-bits", model_check::senseVoiceFolder, "", "\"vocab_size\": 4294967303"},
             Case{"sense-voice-lang-id-not-a-number", model_check::senseVoiceFolder, "", "\"lang_zh\": three"},
             Case{"sense-voice-lfr-shift-zero", model_check::senseVoiceFolder, "", "\"lfr_window_shift\" is 0, outside"},
             Case{"sense-voice-lfr-window-huge", model_check::senseVoiceFolder, "", "\"lfr_window_size\" is 100000, outside"},
             Case{"sense-voice-token-id-beyond-32-bits", model_check::senseVoiceFolder, "", "tokens.txt: line 8 has no valid id"},
             Case{"paraformer-token-id-text", model_check::paraformerFolder, "", "tokens.txt: line 8 has no valid id"},
             Case{"paraformer-neg-mean-overflows", model_check::paraformerFolder, "", "\"neg_mean\" holds an invalid or overflowing number: 1e39"},
             Case{"paraformer-inv-stddev-infinite", model_check::paraformerFolder, "", "\"inv_stddev\" holds an invalid or overflowing number: inf"},
             Case{"paraformer-vocab-huge", model_check::paraformerFolder, "", "\"vocab_size\" is 2000000000, outside"},
             Case{"segmentation-window-huge", model_check::segmentationModel, "model.onnx", "\"window_size\" is 2000000000, outside"},
             Case{"segmentation-field-shift-zero", model_check::segmentationModel, "model.onnx", "\"receptive_field_shift\" is 0, outside"},
             Case{"segmentation-too-many-frames", model_check::segmentationModel, "model.onnx", "output has 250 frames, the window holds 126"},
             Case{"segmentation-speakers-huge", model_check::segmentationModel, "model.onnx", "\"num_speakers\" is 70000, outside"},
             Case{"embedding-output-dim-huge", model_check::embeddingModel, embedding, "\"output_dim\" is 99999999, outside"},
             Case{"punct-vocab-beyond-32-bits", model_check::punctuationModel, "model.onnx", "\"vocab_size\": 4294967303"},
         }) {
        SCOPED_TRACE(c.damaged);
        const fs::path folder = onnxFixture(std::string("damaged/") + c.damaged);
        try {
            c.check(c.file.empty() ? folder : folder / c.file);
            ADD_FAILURE() << "accepted";
        } catch (const ModelCheckError& e) {
            EXPECT_NE(e.detail().find(c.detail), std::string::npos) << e.detail();
        }
    }
    // The sound models these were made from pass.
    EXPECT_NO_THROW(model_check::senseVoiceFolder(onnxFixture("sense-voice")));
    EXPECT_NO_THROW(model_check::paraformerFolder(onnxFixture("paraformer")));
    EXPECT_NO_THROW(model_check::segmentationModel(onnxFixture("diar-segmentation") / "model.onnx"));
    EXPECT_NO_THROW(model_check::embeddingModel(onnxFixture("diar-embedding") / embedding));
    EXPECT_NO_THROW(model_check::punctuationModel(onnxFixture("punct") / "model.onnx"));
}

// Values a real model may write differently from ours are still accepted.
TEST(SherpaModelCheck, TokenLinesAndNumbersInTheirUsualSpellings)
{
    TempDir dir;
    const fs::path folder = dir / "sense-voice";
    copyTree(onnxFixture("sense-voice"), folder);
    // A lone id (the space token), a "+" sign, Windows line ends, a blank line.
    std::string tokens = readFile(folder / "tokens.txt");
    tokens += "\r\n7\r\n\n▁x +8\n";
    writeFile(folder / "tokens.txt", tokens);
    EXPECT_EQ(creationError(folder, SherpaOnnxKind::senseVoice), "");
    writeFile(folder / "tokens.txt", tokens + "▁y 9.5\n");
    EXPECT_NE(creationError(folder, SherpaOnnxKind::senseVoice).find("has no valid id"), std::string::npos);
}

TEST(SherpaModelCheck, AddedTokensOfTheTokenizerConfigCount)
{
    // <asr_text> may live in tokenizer_config.json's added tokens instead of
    // vocab.json, as in the published Qwen3-ASR tokenizer.
    TempDir dir;
    const fs::path folder = dir / "qwen3-asr";
    copyTree(onnxFixture("hazards/qwen3-asr-no-asr-text"), folder);
    writeFile(folder / "tokenizer/tokenizer_config.json",
              R"({"added_tokens_decoder": {"151704": {"content": "<asr_text>", "special": false}}})");
    EXPECT_EQ(creationError(folder, SherpaOnnxKind::qwen3ASR), "");
}

TEST(SherpaModelCheck, AMissingFolderIsAnError)
{
    TempDir dir;
    EXPECT_THROW(model_check::senseVoiceFolder(dir / "nothing-here"), ModelCheckError);
    EXPECT_THROW(model_check::qwen3Folder(dir / "nothing-here"), ModelCheckError);
}
