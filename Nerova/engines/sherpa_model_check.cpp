#include "Nerova/engines/sherpa_model_check.h"

#include "Nerova/engines/onnx_model_scan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace nerova::model_check {

namespace {

[[noreturn]] void fail(const fs::path& file, const std::string& what)
{
    throw ModelCheckError(file.filename().string() + ": " + what);
}

void requireFile(const fs::path& file)
{
    std::error_code ec;
    if (!fs::exists(file, ec))
        fail(file, "文件不存在");
    if (!fs::is_regular_file(file, ec))
        fail(file, "不是普通文件");
}

std::string readText(const fs::path& file)
{
    requireFile(file);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail(file, "无法读取");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> split(const std::string& text, const std::string& sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + sep.size();
    }
    return parts;
}

// The requirements one loader places on one .onnx file.
class OnnxCheck {
public:
    explicit OnnxCheck(fs::path file)
        : file_(std::move(file))
    {
        requireFile(file_);
        try {
            info_ = scanOnnxModel(file_);
        } catch (const OnnxScanError& e) {
            fail(file_, translate(e.what()));
        }
        for (const auto& data : info_.externalDataFiles) {
            fs::path rel(data);
            bool safe = rel.is_relative() && !data.empty();
            for (const auto& part : rel)
                safe = safe && part != "..";
            std::error_code ec;
            if (!safe)
                fail(file_, "外部数据路径不安全: " + data);
            if (!fs::is_regular_file(file_.parent_path() / rel, ec))
                fail(file_, "缺少外部数据文件 " + data);
        }
    }

    [[nodiscard]] const OnnxModelInfo& info() const { return info_; }

    // A key read with atoi: present, not empty, not negative.
    int64_t intKey(const std::string& key) const
    {
        const std::string& v = present(key);
        long long n = std::atoll(v.c_str());
        if (n < 0)
            fail(file_, "元数据 \"" + key + "\" 的值无效: " + v);
        return n;
    }

    // A comma-separated list of floats.
    size_t floatsKey(const std::string& key) const
    {
        const std::string& v = present(key);
        size_t count = 0;
        for (const auto& piece : split(v, ",")) {
            if (piece.empty())
                continue;
            char* end = nullptr;
            errno = 0;
            std::strtof(piece.c_str(), &end);
            while (end && (*end == ' ' || *end == '\t'))
                ++end;
            if (end == piece.c_str() || (end && *end != '\0'))
                fail(file_, "元数据 \"" + key + "\" 的值无效");
            ++count;
        }
        if (count == 0)
            fail(file_, "元数据 \"" + key + "\" 为空");
        return count;
    }

    const std::string& stringKey(const std::string& key) const { return present(key); }

    void inputs(size_t n) const
    {
        if (info_.inputs.size() != n)
            fail(file_, "输入数为 " + std::to_string(info_.inputs.size()) + "，应为 " + std::to_string(n));
    }
    void outputsAtLeast(size_t n) const
    {
        if (info_.outputs.size() < n)
            fail(file_, "输出数为 " + std::to_string(info_.outputs.size()) + "，至少应为 " + std::to_string(n));
    }
    void outputs(size_t n) const
    {
        if (info_.outputs.size() != n)
            fail(file_, "输出数为 " + std::to_string(info_.outputs.size()) + "，应为 " + std::to_string(n));
    }

    [[noreturn]] void defect(const std::string& what) const { fail(file_, what); }

private:
    const std::string& present(const std::string& key) const
    {
        auto it = info_.metadata.find(key);
        if (it == info_.metadata.end() || it->second.empty())
            fail(file_, "缺少元数据 \"" + key + "\"");
        return it->second;
    }

    static std::string translate(const std::string& reason)
    {
        if (reason == "is empty")
            return "文件为空";
        if (reason.starts_with("is truncated"))
            return "文件已截断或损坏";
        if (reason.starts_with("is not an ONNX"))
            return "不是 ONNX 模型";
        return "无法读取（" + reason + "）";
    }

    fs::path file_;
    OnnxModelInfo info_;
};

// tokens.txt as sherpa-onnx's symbol table reads it: "symbol id" per line
// (or a lone id for the space token); anything more on a line ends the
// process. Returns the symbols.
std::set<std::string> tokensFile(const fs::path& file)
{
    std::istringstream in(readText(file));
    std::set<std::string> symbols;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string f; fields >> f;)
            parts.push_back(f);
        if (parts.size() > 2)
            fail(file, "第 " + std::to_string(lineNo) + " 行格式错误");
        if (parts.size() == 2)
            symbols.insert(parts[0]);
    }
    if (symbols.empty())
        fail(file, "没有任何词元");
    return symbols;
}

void requireDirectory(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        fail(folder, "模型目录不存在");
}

// The frame stacking (LFR) and the mean/variance normalisation read
// lfr_window_size × 80 values from neg_mean and inv_stddev; shorter lists make
// the library read past them.
void lfrAndCmvn(const OnnxCheck& model)
{
    int64_t window = model.intKey("lfr_window_size");
    if (window <= 0 || model.intKey("lfr_window_shift") <= 0)
        model.defect("元数据 lfr_window_size 或 lfr_window_shift 无效");
    const size_t dims = static_cast<size_t>(window) * 80;
    if (model.floatsKey("neg_mean") != dims || model.floatsKey("inv_stddev") != dims)
        model.defect("元数据 neg_mean 和 inv_stddev 应各有 " + std::to_string(dims) + " 个值");
}

} // namespace

void senseVoiceFolder(const fs::path& folder)
{
    requireDirectory(folder);
    OnnxCheck model(folder / "model.onnx");
    for (const char* key : {"vocab_size", "lfr_window_size", "lfr_window_shift", "normalize_samples", "with_itn",
                            "without_itn", "lang_auto", "lang_zh", "lang_en", "lang_ja", "lang_ko", "lang_yue"})
        model.intKey(key);
    lfrAndCmvn(model);
    model.inputs(4); // features, lengths, language, text normalisation
    model.outputsAtLeast(1);
    tokensFile(folder / "tokens.txt");
}

void paraformerFolder(const fs::path& folder)
{
    requireDirectory(folder);
    OnnxCheck model(folder / "model.onnx");
    for (const char* key : {"vocab_size", "lfr_window_size", "lfr_window_shift"})
        model.intKey(key);
    lfrAndCmvn(model);
    model.inputs(2);
    // The library reads logits and token counts, and timestamps from outputs
    // 3 and 4 when there are more than two: three outputs crash it.
    size_t outs = model.info().outputs.size();
    if (outs != 2 && outs < 4)
        model.defect("输出数为 " + std::to_string(outs) + "，应为 2 或至少 4");
    auto tokens = tokensFile(folder / "tokens.txt");
    if (!tokens.contains("</s>"))
        fail(folder / "tokens.txt", "缺少结束词元 </s>");
}

void qwen3Folder(const fs::path& folder)
{
    requireDirectory(folder);
    OnnxCheck conv(folder / "conv_frontend.onnx");
    conv.inputs(1);
    conv.outputs(1);
    OnnxCheck encoder(folder / "encoder.int8.onnx");
    encoder.inputs(2);
    encoder.outputs(1);
    // The decoder takes the encoder's output as [batch, frames, width].
    if (const auto& out = encoder.info().outputs[0]; out.hasShape && out.dims.size() != 3)
        encoder.defect("输出应为三维 [批, 帧, 宽]");
    OnnxCheck decoder(folder / "decoder.int8.onnx");
    const auto& dec = decoder.info();
    size_t outs = dec.outputs.size();
    if (outs < 3 || (outs - 1) % 2 != 0)
        decoder.defect("输出数为 " + std::to_string(outs) + "，应为 1 + 2 × 层数");
    size_t layers = (outs - 1) / 2;
    if (dec.inputs.size() != 4 + 2 * layers)
        decoder.defect("输入数为 " + std::to_string(dec.inputs.size()) + "，应为 " + std::to_string(4 + 2 * layers));
    // The key/value cache is allocated from the shape of input 4.
    for (size_t i : {size_t{4}, size_t{5}}) {
        const auto& kv = dec.inputs[i];
        bool typeOk = kv.elementType == OnnxType::float32 || kv.elementType == OnnxType::float16
                      || kv.elementType == OnnxType::uint16;
        if (!typeOk)
            decoder.defect("缓存输入 " + kv.name + " 的类型不受支持");
        if (!kv.hasShape || kv.dims.size() < 4 || kv.dims[2] <= 0 || kv.dims[3] <= 0)
            decoder.defect("缓存输入 " + kv.name + " 的形状无效");
    }
    auto floatLike = [](int32_t t) {
        return t == OnnxType::float32 || t == OnnxType::float16 || t == OnnxType::uint16;
    };
    if (dec.outputs[0].elementType != 0 && !floatLike(dec.outputs[0].elementType))
        decoder.defect("输出 logits 的类型不受支持");
    // Each layer's new keys and values are copied into the cache: same type,
    // same heads and width.
    for (size_t i = 0; i < 2 * layers; ++i) {
        const auto& cache = dec.inputs[4 + i];
        const auto& delta = dec.outputs[1 + i];
        if (delta.elementType != 0 && delta.elementType != cache.elementType)
            decoder.defect("输出 " + delta.name + " 与缓存输入 " + cache.name + " 的类型不一致");
        if (delta.hasShape && delta.dims.size() >= 4 && cache.dims.size() >= 4
            && ((delta.dims[2] > 0 && delta.dims[2] != cache.dims[2])
                || (delta.dims[3] > 0 && delta.dims[3] != cache.dims[3])))
            decoder.defect("输出 " + delta.name + " 与缓存输入 " + cache.name + " 的形状不一致");
    }

    const fs::path tokenizer = folder / "tokenizer";
    std::error_code ec;
    if (!fs::is_directory(tokenizer, ec))
        fail(tokenizer, "分词器目录不存在");
    requireFile(tokenizer / "merges.txt");
    auto vocab = nlohmann::json::parse(readText(tokenizer / "vocab.json"), nullptr, false);
    bool anyId = false;
    std::set<std::string> tokens;
    if (vocab.is_object()) {
        for (const auto& item : vocab.items()) {
            if (item.value().is_number_integer() && item.value().get<int64_t>() >= 0) {
                anyId = true;
                tokens.insert(item.key());
            }
        }
    }
    if (!anyId)
        fail(tokenizer / "vocab.json", "无法解析");
    const fs::path config = tokenizer / "tokenizer_config.json";
    if (fs::exists(config, ec)) {
        auto cfg = nlohmann::json::parse(readText(config), nullptr, false);
        if (cfg.is_object() && cfg.contains("added_tokens_decoder") && cfg["added_tokens_decoder"].is_object()) {
            for (const auto& item : cfg["added_tokens_decoder"].items()) {
                if (item.value().is_object() && item.value().contains("content")
                    && item.value()["content"].is_string())
                    tokens.insert(item.value()["content"].get<std::string>());
            }
        }
    }
    for (const char* needed : {"<asr_text>", "<|audio_pad|>", "<|im_end|>"}) {
        if (!tokens.contains(needed))
            fail(tokenizer / "vocab.json", std::string("缺少词元 ") + needed);
    }
}

void punctuationModel(const fs::path& file)
{
    OnnxCheck model(file);
    auto tokens = split(model.stringKey("tokens"), "|");
    int64_t vocab = model.intKey("vocab_size");
    if (static_cast<int64_t>(tokens.size()) != vocab)
        model.defect("元数据 tokens 有 " + std::to_string(tokens.size()) + " 项，vocab_size 为 " + std::to_string(vocab));
    auto marks = split(model.stringKey("punctuations"), "|");
    std::set<std::string> markSet(marks.begin(), marks.end());
    for (const char* needed : {"。", "，", "？", "、", "_"}) {
        if (!markSet.contains(needed))
            model.defect(std::string("元数据 punctuations 缺少 ") + needed);
    }
    const std::string& unk = model.stringKey("unk_symbol");
    if (std::find(tokens.begin(), tokens.end(), unk) == tokens.end())
        model.defect("unk_symbol 不在 tokens 中");
    model.inputs(2);
    model.outputsAtLeast(1);
    const auto& out = model.info().outputs[0];
    if (!out.hasShape || out.dims.size() != 3 || out.dims[2] <= 0)
        model.defect("输出形状应为 [N, T, 标点数]，且标点数固定");
    if (out.dims[2] != static_cast<int64_t>(marks.size()))
        model.defect("输出的标点数 " + std::to_string(out.dims[2]) + " 与 punctuations 的 "
                     + std::to_string(marks.size()) + " 项不符");
}

void segmentationModel(const fs::path& file)
{
    OnnxCheck model(file);
    for (const char* key : {"sample_rate", "window_size", "receptive_field_size", "receptive_field_shift",
                            "num_speakers", "powerset_max_classes", "num_classes"})
        model.intKey(key);
    if (model.intKey("sample_rate") != 16000)
        model.defect("采样率应为 16000");
    if (model.intKey("window_size") < 10)
        model.defect("元数据 window_size 过小");
    if (model.intKey("receptive_field_shift") <= 0 || model.intKey("num_speakers") <= 0
        || model.intKey("num_classes") <= 0)
        model.defect("元数据 receptive_field_shift、num_speakers 或 num_classes 无效");
    int64_t powerset = model.intKey("powerset_max_classes");
    if (powerset < 1 || powerset > 2)
        model.defect("元数据 powerset_max_classes 只能是 1 或 2");
    // The powerset table has one row per class: none, each speaker alone and,
    // with two at most, each pair; the library writes those rows unchecked.
    const int64_t n = model.intKey("num_speakers");
    const int64_t classes = 1 + n + (powerset == 2 ? n * (n - 1) / 2 : 0);
    if (model.intKey("num_classes") != classes)
        model.defect("元数据 num_classes 应为 " + std::to_string(classes));
    model.inputs(1);
    model.outputsAtLeast(1);
    const auto& out = model.info().outputs[0];
    if (out.hasShape && out.dims.size() == 3 && out.dims[2] > 0 && out.dims[2] != model.intKey("num_classes"))
        model.defect("输出的类别数与元数据 num_classes 不符");
}

void embeddingModel(const fs::path& file)
{
    OnnxCheck model(file);
    if (model.intKey("output_dim") <= 0)
        model.defect("元数据 output_dim 无效");
    if (model.intKey("sample_rate") != 16000)
        model.defect("采样率应为 16000");
    model.intKey("normalize_samples");
    model.stringKey("language");
    const std::string& framework = model.stringKey("framework");
    if (framework != "wespeaker" && framework != "3d-speaker")
        model.defect("元数据 framework 应为 wespeaker 或 3d-speaker，实为 " + framework);
    if (auto norm = model.info().meta("feature_normalize_type"); norm && !norm->empty() && *norm != "global-mean")
        model.defect("元数据 feature_normalize_type 不受支持: " + *norm);
    model.inputs(1);
    model.outputsAtLeast(1);
    const auto& out = model.info().outputs[0];
    if (out.hasShape && !out.dims.empty() && out.dims.back() > 0 && out.dims.back() != model.intKey("output_dim"))
        model.defect("输出维数与元数据 output_dim 不符");
}

} // namespace nerova::model_check
