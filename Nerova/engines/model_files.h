#pragma once
// The files of every sherpa-onnx model the application runs, named once: the
// catalog's download lists, the folder detection, the file checks and the
// native configurations all take the names from here, so a release whose
// files are named otherwise changes one line.
#include <string>
#include <string_view>
#include <vector>

namespace nerova {

// The model family of a sherpa-onnx recognition model folder.
enum class SherpaOnnxKind { senseVoice, paraformer, qwen3ASR };

namespace model_files {

// SenseVoice and Paraformer: one model and the token table.
inline constexpr std::string_view senseVoiceModel = "model.onnx";
inline constexpr std::string_view paraformerModel = "model.onnx";
inline constexpr std::string_view tokens = "tokens.txt";

// Qwen3-ASR: three models and the tokenizer folder.
inline constexpr std::string_view qwen3ConvFrontend = "conv_frontend.onnx";
inline constexpr std::string_view qwen3Encoder = "encoder.int8.onnx";
inline constexpr std::string_view qwen3Decoder = "decoder.int8.onnx";
inline constexpr std::string_view qwen3Tokenizer = "tokenizer";

// The components: the CT-Transformer punctuation model, the pyannote
// segmentation model and the speaker-embedding model (one file of a
// collection of embedding models).
inline constexpr std::string_view punctuationModel = "model.onnx";
inline constexpr std::string_view segmentationModel = "model.onnx";
inline constexpr std::string_view embeddingModel = "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";

// What a download of a recognition model of `kind` fetches: file names, and
// folders as a name followed by "/".
inline std::vector<std::string> downloadList(SherpaOnnxKind kind)
{
    switch (kind) {
    case SherpaOnnxKind::senseVoice: return {std::string(senseVoiceModel), std::string(tokens)};
    case SherpaOnnxKind::paraformer: return {std::string(paraformerModel), std::string(tokens)};
    case SherpaOnnxKind::qwen3ASR:
        return {std::string(qwen3ConvFrontend), std::string(qwen3Encoder), std::string(qwen3Decoder),
                std::string(qwen3Tokenizer) + "/"};
    }
    return {};
}

} // namespace model_files
} // namespace nerova
