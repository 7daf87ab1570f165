#include "Nerova/engines/sherpa_model_check.h"

#include "Nerova/core/json_parse.h"
#include "Nerova/engines/model_files.h"
#include "Nerova/engines/onnx_model_scan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace nerova::model_check {

namespace {

[[noreturn]] void fail(const fs::path& file, ErrorReason reason, const std::string& what)
{
    throw ModelCheckError(reason, file.filename().string() + ": " + what);
}

// A file that is present and readable but does not meet the loader's needs.
[[noreturn]] void fail(const fs::path& file, const std::string& what)
{
    fail(file, ErrorReason::modelFileInvalid, what);
}

void requireFile(const fs::path& file)
{
    std::error_code ec;
    if (!fs::exists(file, ec))
        fail(file, ErrorReason::modelFileMissing, "does not exist");
    if (!fs::is_regular_file(file, ec))
        fail(file, ErrorReason::modelFileUnreadable, "is not a regular file");
}

std::string readText(const fs::path& file)
{
    requireFile(file);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail(file, ErrorReason::modelFileUnreadable, "cannot be read");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A whole decimal number the library can hold: it reads metadata integers
// and token ids into 32-bit ints (atoi and stream extraction), so a larger
// value wraps or leaves the id unset; anything after the digits is junk the
// library would stop at or exit on.
std::optional<int32_t> nonNegativeInt32(const std::string& text)
{
    const std::string t = trimmed(text);
    size_t i = (!t.empty() && t[0] == '+') ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
        value = value * 10 + (t[i] - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// A decimal float as a C++ stream reads it ([sign] digits [. digits]
// [e [sign] digits]), finite in single precision: the library's stream reads
// refuse an overflowing value by ending the process and take "inf" or "nan"
// into every feature.
bool finiteFloat(const std::string& text)
{
    const std::string t = trimmed(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != t.size())
        return false;
    const double value = std::strtod(t.c_str(), nullptr);
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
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
            fail(file_, e.reason(), e.detail());
        }
        for (const auto& data : info_.externalDataFiles) {
            fs::path rel(data);
            bool safe = rel.is_relative() && !data.empty();
            for (const auto& part : rel)
                safe = safe && part != "..";
            std::error_code ec;
            if (!safe)
                fail(file_, "unsafe external data path: " + data);
            if (!fs::is_regular_file(file_.parent_path() / rel, ec))
                fail(file_, ErrorReason::modelFileMissing, "missing external data file " + data);
        }
    }

    [[nodiscard]] const OnnxModelInfo& info() const { return info_; }

    // A key the library reads into a 32-bit int: present, a whole number,
    // not negative, within the int's range.
    int64_t intKey(const std::string& key) const
    {
        const std::string& v = present(key);
        const auto n = nonNegativeInt32(v);
        if (!n)
            fail(file_, "invalid value of metadata \"" + key + "\": " + v);
        return *n;
    }

    // An integer key the library divides or sizes buffers by: also within
    // [lo, hi].
    int64_t intKeyIn(const std::string& key, int64_t lo, int64_t hi) const
    {
        const int64_t n = intKey(key);
        if (n < lo || n > hi)
            fail(file_, "metadata \"" + key + "\" is " + std::to_string(n) + ", outside the plausible "
                            + std::to_string(lo) + "–" + std::to_string(hi));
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
            if (!finiteFloat(piece))
                fail(file_, "metadata \"" + key + "\" holds an invalid or overflowing number: "
                                + trimmed(piece).substr(0, 40));
            ++count;
        }
        if (count == 0)
            fail(file_, "metadata \"" + key + "\" is empty");
        return count;
    }

    const std::string& stringKey(const std::string& key) const { return present(key); }

    void inputs(size_t n) const
    {
        if (info_.inputs.size() != n)
            fail(file_, std::to_string(info_.inputs.size()) + " inputs, expected " + std::to_string(n));
    }
    void outputsAtLeast(size_t n) const
    {
        if (info_.outputs.size() < n)
            fail(file_, std::to_string(info_.outputs.size()) + " outputs, expected at least " + std::to_string(n));
    }
    void outputs(size_t n) const
    {
        if (info_.outputs.size() != n)
            fail(file_, std::to_string(info_.outputs.size()) + " outputs, expected " + std::to_string(n));
    }

    [[noreturn]] void defect(const std::string& what) const { fail(file_, what); }

private:
    const std::string& present(const std::string& key) const
    {
        auto it = info_.metadata.find(key);
        if (it == info_.metadata.end() || it->second.empty())
            fail(file_, "missing metadata \"" + key + "\"");
        return it->second;
    }

    fs::path file_;
    OnnxModelInfo info_;
};

// tokens.txt as sherpa-onnx's symbol table reads it: "symbol id" per line
// (or a lone id for the space token); anything more on a line, or an id that
// is not a whole number, ends the process, and an id beyond 32 bits is left
// unset. Returns the symbols with their ids.
std::map<std::string, int32_t> tokensFile(const fs::path& file)
{
    std::istringstream in(readText(file));
    std::map<std::string, int32_t> symbols;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string f; fields >> f;)
            parts.push_back(f);
        if (parts.size() > 2)
            fail(file, ErrorReason::modelFileDamaged, "line " + std::to_string(lineNo) + " is malformed");
        if (parts.empty())
            continue;
        const auto id = nonNegativeInt32(parts.back());
        if (!id)
            fail(file, ErrorReason::modelFileDamaged, "line " + std::to_string(lineNo) + " has no valid id");
        if (parts.size() == 2)
            symbols.emplace(parts[0], *id);
    }
    if (symbols.empty())
        fail(file, ErrorReason::modelFileDamaged, "holds no tokens");
    return symbols;
}

// Vocabularies of real models hold tens of thousands of entries; a million
// is far beyond any.
constexpr int64_t maxVocabulary = 1 << 20;

void requireDirectory(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        fail(folder, ErrorReason::modelFileMissing, "model folder does not exist");
}

// The frame stacking (LFR) and the mean/variance normalisation read
// lfr_window_size × 80 values from neg_mean and inv_stddev; shorter lists make
// the library read past them.
// The stacking divides by the shift and steps over the window's frames, so
// both are small and the shift never skips frames (real models: 7 and 6).
void lfrAndCmvn(const OnnxCheck& model)
{
    const int64_t window = model.intKeyIn("lfr_window_size", 1, 64);
    model.intKeyIn("lfr_window_shift", 1, window);
    const size_t dims = static_cast<size_t>(window) * 80;
    if (model.floatsKey("neg_mean") != dims || model.floatsKey("inv_stddev") != dims)
        model.defect("metadata neg_mean and inv_stddev need " + std::to_string(dims) + " values each");
}

} // namespace

void senseVoiceFolder(const fs::path& folder)
{
    requireDirectory(folder);
    OnnxCheck model(folder / model_files::senseVoiceModel);
    for (const char* key : {"vocab_size", "lfr_window_size", "lfr_window_shift", "normalize_samples", "with_itn",
                            "without_itn", "lang_auto", "lang_zh", "lang_en", "lang_ja", "lang_ko", "lang_yue"})
        model.intKey(key);
    const int64_t vocab = model.intKeyIn("vocab_size", 1, maxVocabulary);
    if (model.info().meta("blank_id"))
        model.intKeyIn("blank_id", 0, vocab - 1);
    lfrAndCmvn(model);
    model.inputs(4); // features, lengths, language, text normalisation
    model.outputsAtLeast(1);
    tokensFile(folder / model_files::tokens);
}

void paraformerFolder(const fs::path& folder)
{
    requireDirectory(folder);
    OnnxCheck model(folder / model_files::paraformerModel);
    for (const char* key : {"vocab_size", "lfr_window_size", "lfr_window_shift"})
        model.intKey(key);
    model.intKeyIn("vocab_size", 1, maxVocabulary);
    lfrAndCmvn(model);
    model.inputs(2);
    // The library reads logits and token counts, and timestamps from outputs
    // 3 and 4 when there are more than two: three outputs crash it.
    size_t outs = model.info().outputs.size();
    if (outs != 2 && outs < 4)
        model.defect(std::to_string(outs) + " outputs, expected 2 or at least 4");
    auto tokens = tokensFile(folder / model_files::tokens);
    if (!tokens.contains("</s>"))
        fail(folder / model_files::tokens, "missing end token </s>");
}

void qwen3Folder(const fs::path& folder)
{
    requireDirectory(folder);
    OnnxCheck conv(folder / model_files::qwen3ConvFrontend);
    conv.inputs(1);
    conv.outputs(1);
    OnnxCheck encoder(folder / model_files::qwen3Encoder);
    encoder.inputs(2);
    encoder.outputs(1);
    // The decoder takes the encoder's output as [batch, frames, width].
    if (const auto& out = encoder.info().outputs[0]; out.hasShape && out.dims.size() != 3)
        encoder.defect("output must have three dimensions [batch, frames, width]");
    OnnxCheck decoder(folder / model_files::qwen3Decoder);
    const auto& dec = decoder.info();
    size_t outs = dec.outputs.size();
    if (outs < 3 || (outs - 1) % 2 != 0)
        decoder.defect(std::to_string(outs) + " outputs, expected 1 + 2 × layers");
    size_t layers = (outs - 1) / 2;
    if (dec.inputs.size() != 4 + 2 * layers)
        decoder.defect(std::to_string(dec.inputs.size()) + " inputs, expected " + std::to_string(4 + 2 * layers));
    // The key/value cache is allocated from the shape of input 4.
    for (size_t i : {size_t{4}, size_t{5}}) {
        const auto& kv = dec.inputs[i];
        bool typeOk = kv.elementType == OnnxType::float32 || kv.elementType == OnnxType::float16
                      || kv.elementType == OnnxType::uint16;
        if (!typeOk)
            decoder.defect("unsupported type of cache input " + kv.name);
        if (!kv.hasShape || kv.dims.size() < 4 || kv.dims[2] <= 0 || kv.dims[3] <= 0)
            decoder.defect("invalid shape of cache input " + kv.name);
    }
    auto floatLike = [](int32_t t) {
        return t == OnnxType::float32 || t == OnnxType::float16 || t == OnnxType::uint16;
    };
    if (dec.outputs[0].elementType != 0 && !floatLike(dec.outputs[0].elementType))
        decoder.defect("unsupported type of output logits");
    // Each layer's new keys and values are copied into the cache: same type,
    // same heads and width.
    for (size_t i = 0; i < 2 * layers; ++i) {
        const auto& cache = dec.inputs[4 + i];
        const auto& delta = dec.outputs[1 + i];
        if (delta.elementType != 0 && delta.elementType != cache.elementType)
            decoder.defect("output " + delta.name + " and cache input " + cache.name + " differ in type");
        if (delta.hasShape && delta.dims.size() >= 4 && cache.dims.size() >= 4
            && ((delta.dims[2] > 0 && delta.dims[2] != cache.dims[2])
                || (delta.dims[3] > 0 && delta.dims[3] != cache.dims[3])))
            decoder.defect("output " + delta.name + " and cache input " + cache.name + " differ in shape");
    }

    const fs::path tokenizer = folder / model_files::qwen3Tokenizer;
    std::error_code ec;
    if (!fs::is_directory(tokenizer, ec))
        fail(tokenizer, ErrorReason::modelFileMissing, "tokenizer folder does not exist");
    requireFile(tokenizer / "merges.txt");
    // The tokenizer sizes its id table by the largest id it meets.
    auto plausibleId = [](int64_t id) { return id < maxVocabulary; };
    auto vocab = parseJson(readText(tokenizer / "vocab.json"));
    bool anyId = false;
    std::set<std::string> tokens;
    if (vocab.is_object()) {
        for (const auto& item : vocab.items()) {
            if (item.value().is_number_integer() && item.value().get<int64_t>() >= 0) {
                if (!plausibleId(item.value().get<int64_t>()))
                    fail(tokenizer / "vocab.json", "token id out of the plausible range: " + item.value().dump());
                anyId = true;
                tokens.insert(item.key());
            }
        }
    }
    if (!anyId)
        fail(tokenizer / "vocab.json", ErrorReason::modelFileDamaged, "cannot be parsed");
    const fs::path config = tokenizer / "tokenizer_config.json";
    if (fs::exists(config, ec)) {
        auto cfg = parseJson(readText(config));
        if (cfg.is_object() && cfg.contains("added_tokens_decoder") && cfg["added_tokens_decoder"].is_object()) {
            for (const auto& item : cfg["added_tokens_decoder"].items()) {
                if (!item.value().is_object() || !item.value().contains("content")
                    || !item.value()["content"].is_string())
                    continue;
                const auto& id = item.value().contains("id") ? item.value()["id"] : nlohmann::json();
                const auto keyId = nonNegativeInt32(item.key());
                if ((id.is_number_integer() && id.get<int64_t>() >= 0 && !plausibleId(id.get<int64_t>()))
                    || (!id.is_number_integer() && keyId && !plausibleId(*keyId)))
                    fail(config, "token id out of the plausible range: " + item.key());
                tokens.insert(item.value()["content"].get<std::string>());
            }
        }
    }
    for (const char* needed : {"<asr_text>", "<|audio_pad|>", "<|im_end|>"}) {
        if (!tokens.contains(needed))
            fail(tokenizer / "vocab.json", std::string("missing token ") + needed);
    }
}

void punctuationModel(const fs::path& file)
{
    OnnxCheck model(file);
    auto tokens = split(model.stringKey("tokens"), "|");
    int64_t vocab = model.intKeyIn("vocab_size", 1, maxVocabulary);
    if (static_cast<int64_t>(tokens.size()) != vocab)
        model.defect("metadata tokens has " + std::to_string(tokens.size()) + " items, vocab_size is " + std::to_string(vocab));
    auto marks = split(model.stringKey("punctuations"), "|");
    std::set<std::string> markSet(marks.begin(), marks.end());
    for (const char* needed : {"。", "，", "？", "、", "_"}) {
        if (!markSet.contains(needed))
            model.defect(std::string("metadata punctuations lacks ") + needed);
    }
    const std::string& unk = model.stringKey("unk_symbol");
    if (std::find(tokens.begin(), tokens.end(), unk) == tokens.end())
        model.defect("unk_symbol is not among the tokens");
    model.inputs(2);
    model.outputsAtLeast(1);
    const auto& out = model.info().outputs[0];
    if (!out.hasShape || out.dims.size() != 3 || out.dims[2] <= 0)
        model.defect("output shape must be [N, T, marks] with a fixed number of marks");
    if (out.dims[2] != static_cast<int64_t>(marks.size()))
        model.defect("output has " + std::to_string(out.dims[2]) + " marks, punctuations has "
                     + std::to_string(marks.size()));
}

void segmentationModel(const fs::path& file)
{
    OnnxCheck model(file);
    for (const char* key : {"sample_rate", "window_size", "receptive_field_size", "receptive_field_shift",
                            "num_speakers", "powerset_max_classes", "num_classes"})
        model.intKey(key);
    if (model.intKey("sample_rate") != 16000)
        model.defect("sample rate must be 16000");
    // The library steps by a tenth of the window (so at least 10 samples),
    // allocates whole windows per chunk (real models: 10 s), and divides
    // by the receptive field's shift to count frames.
    const int64_t window = model.intKeyIn("window_size", 10, 16000 * 60);
    const int64_t fieldShift = model.intKeyIn("receptive_field_shift", 1, window);
    model.intKeyIn("receptive_field_size", 1, window);
    model.intKeyIn("num_speakers", 1, 16);
    model.intKeyIn("num_classes", 1, 1 + 16 + 16 * 15 / 2);
    int64_t powerset = model.intKey("powerset_max_classes");
    if (powerset < 1 || powerset > 2)
        model.defect("metadata powerset_max_classes must be 1 or 2");
    // The powerset table has one row per class: none, each speaker alone and,
    // with two at most, each pair; the library writes those rows unchecked.
    const int64_t n = model.intKey("num_speakers");
    const int64_t classes = 1 + n + (powerset == 2 ? n * (n - 1) / 2 : 0);
    if (model.intKey("num_classes") != classes)
        model.defect("metadata num_classes must be " + std::to_string(classes));
    model.inputs(1);
    model.outputsAtLeast(1);
    const auto& out = model.info().outputs[0];
    if (out.hasShape && out.dims.size() == 3 && out.dims[2] > 0 && out.dims[2] != model.intKey("num_classes"))
        model.defect("output class count differs from metadata num_classes");
    // Each chunk's frames are added into a frame table sized from the window
    // and the shift; more frames than that write past it.
    if (out.hasShape && out.dims.size() == 3 && out.dims[1] > window / fieldShift + 1)
        model.defect("output has " + std::to_string(out.dims[1]) + " frames, the window holds "
                     + std::to_string(window / fieldShift + 1));
}

void embeddingModel(const fs::path& file)
{
    OnnxCheck model(file);
    model.intKeyIn("output_dim", 1, 8192);
    if (model.intKey("sample_rate") != 16000)
        model.defect("sample rate must be 16000");
    model.intKey("normalize_samples");
    model.stringKey("language");
    const std::string& framework = model.stringKey("framework");
    if (framework != "wespeaker" && framework != "3d-speaker")
        model.defect("metadata framework must be wespeaker or 3d-speaker, not " + framework);
    if (auto norm = model.info().meta("feature_normalize_type"); norm && !norm->empty() && *norm != "global-mean")
        model.defect("unsupported metadata feature_normalize_type: " + *norm);
    model.inputs(1);
    model.outputsAtLeast(1);
    const auto& out = model.info().outputs[0];
    if (out.hasShape && !out.dims.empty() && out.dims.back() > 0 && out.dims.back() != model.intKey("output_dim"))
        model.defect("output size differs from metadata output_dim");
}

} // namespace nerova::model_check
