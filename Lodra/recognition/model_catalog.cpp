#include "Lodra/recognition/model_catalog.h"

#include "Nerova/engines/model_files.h"
#include "Nerova/models/model_folders.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lodra {

namespace {

using nerova::SherpaOnnxKind;
using nerova::SpeechModelDescriptor;
using Files = std::vector<std::string>;
namespace files = nerova::model_files;

// Whisper models are ggml files, one per variant, from this repository.
constexpr const char* whisperRepo = "ggerganov/whisper.cpp";

SpeechModelDescriptor whisper(const char* id, const char* variant, std::int64_t bytes, const char* file)
{
    return {id, variant, bytes, false, false, std::string(whisperRepo), Files{file}};
}

SpeechModelDescriptor hubModel(const char* id, const char* variant, std::int64_t bytes, bool bundled,
                               const char* repo, Files files)
{
    return {id, variant, bytes, bundled, false, std::string(repo), std::move(files)};
}

Files oneFile(std::string_view name)
{
    return {std::string(name)};
}

std::vector<ModelCatalogEntry> makeCatalog()
{
    std::vector<ModelCatalogEntry> entries;
    // The recognizer of the entry just added.
    auto runBy = [&entries](RecognizerChoice choice) { entries.back().recognizer = choice; };
    entries.push_back({hubModel("qwen3-asr-0.6b", "sherpa-onnx-qwen3-asr-0.6b-int8", 987'000'000, false,
                                "csukuangfj2/sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25",
                                files::downloadList(SherpaOnnxKind::qwen3ASR)),
                       "Qwen3 ASR 0.6B", "Qwen3", 1, 4, true, false, true, false,
                       "精度最佳 · 自带标点", "中英多语", "Best accuracy · native punctuation", "Multilingual zh/en"});
    runBy(RecognizerChoice::sherpaOnnx(SherpaOnnxKind::qwen3ASR));
    entries.push_back({whisper("base", "openai_whisper-base", 147'951'465, "ggml-base.bin"),
                       "OpenAI Whisper Base", "Base", 4, 2, false, false, true, false,
                       "轻量 · 低延迟实时", "99 种语言", "Lightweight · low-latency realtime", "99 languages"});
    runBy(RecognizerChoice::whisper());
    entries.push_back({{"apple-speech", "apple-speech", 0, false, true, std::nullopt, std::nullopt},
                       "System Speech", "System", 4, 3, false, false, true, false,
                       // PocketSphinx's model here is US English only.
                       "英语（美国）", "英语（美国）", "English (US)", "English (US)"});
    runBy(RecognizerChoice::system());
    entries.push_back({whisper("small", "openai_whisper-small", 487'601'967, "ggml-small.bin"),
                       "OpenAI Whisper Small", "Small", 3, 3, false, true, true, false,
                       "速度与精度均衡", "99 种语言", "Balanced speed & accuracy", "99 languages"});
    runBy(RecognizerChoice::whisper());
    entries.push_back({whisper("medium", "openai_whisper-medium", 1'533'763'059, "ggml-medium.bin"),
                       "OpenAI Whisper Medium", "Medium", 2, 3, false, true, true, false,
                       "更高精度", "99 种语言", "Higher accuracy", "99 languages"});
    runBy(RecognizerChoice::whisper());
    entries.push_back({whisper("large-v3-turbo", "openai_whisper-large-v3-v20240930_turbo", 1'624'555'275,
                               "ggml-large-v3-turbo.bin"),
                       "OpenAI Whisper Large v3 Turbo", "Large Turbo", 3, 4, false, false, true, false,
                       "中英混说 · 快且准", "99 种语言", "Code-switching · fast & accurate", "99 languages"});
    // The large-v3 models repeat their prompt.
    runBy(RecognizerChoice::whisper(/*promptsSafe=*/false));
    entries.push_back({whisper("large-v3", "openai_whisper-large-v3", 3'095'033'483, "ggml-large-v3.bin"),
                       "OpenAI Whisper Large v3", "Large v3", 1, 4, false, true, true, false,
                       "旗舰全量 · 最高精度", "99 种语言", "Flagship · highest accuracy", "99 languages"});
    runBy(RecognizerChoice::whisper(/*promptsSafe=*/false));
    entries.push_back({hubModel("sensevoice-small", "sherpa-onnx-sense-voice", 938'000'000, false,
                                "csukuangfj/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-2024-07-17",
                                files::downloadList(SherpaOnnxKind::senseVoice)),
                       "SenseVoice Small", "SenseVoice", 4, 4, false, false, true, false,
                       "中英日韩粤 · 快", "中英日韩粤 · 自动检测", "zh/en/ja/ko/yue · fast", "zh/en/ja/ko/yue auto"});
    runBy(RecognizerChoice::sherpaOnnx(SherpaOnnxKind::senseVoice));
    entries.push_back({hubModel("paraformer-large", "sherpa-onnx-paraformer-zh", 823'000'000, false,
                                "csukuangfj/sherpa-onnx-paraformer-zh-2024-03-09",
                                files::downloadList(SherpaOnnxKind::paraformer)),
                       "Paraformer Large", "Paraformer", 3, 4, false, false, true, false,
                       "中文见长", "中文为主", "Chinese-focused", "Chinese-focused"});
    runBy(RecognizerChoice::sherpaOnnx(SherpaOnnxKind::paraformer));
    entries.push_back({hubModel("diar-segmentation", "sherpa-onnx-pyannote-segmentation-3-0", 6'100'000, true,
                                "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", oneFile(files::segmentationModel)),
                       "说话人分离 · 分段", "DiarSeg", 0, 0, false, true, false, true,
                       "说话人分离组件（pyannote 语音分段）", "组件", "Diarization component (pyannote segmentation)",
                       "Component", "Speaker separation · Segmentation"});
    entries.push_back({hubModel("diar-embedding", "speaker-embedding-eres2net", 39'000'000, true,
                                "csukuangfj/speaker-embedding-models", oneFile(files::embeddingModel)),
                       "说话人分离 · 声纹", "DiarEmb", 0, 0, false, true, false, true,
                       "说话人分离组件（eres2net 声纹）", "组件", "Diarization component (eres2net embedding)",
                       "Component", "Speaker separation · Voiceprint"});
    entries.push_back({hubModel("punct-ct-transformer", "sherpa-onnx-punct-ct-transformer-zh-en", 294'000'000, false,
                                "csukuangfj/sherpa-onnx-punct-ct-transformer-zh-en-vocab272727-2024-04-12",
                                oneFile(files::punctuationModel)),
                       "智能标点 · CT-Transformer", "Punct", 0, 0, false, true, false, true,
                       "为 Paraformer 补全中英标点", "组件", "Punctuation for Paraformer (zh/en)", "Component",
                       "Smart punctuation · CT-Transformer"});
    return entries;
}

// A listed file or folder prefix that stays inside the model folder.
bool isInsideName(const std::string& name)
{
    const fs::path path(name);
    if (name.empty() || path.is_absolute())
        return false;
    for (const auto& part : path) {
        if (part == "..")
            return false;
    }
    return true;
}

std::string fixed(double value, int decimals)
{
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                   decimals);
    std::string text(buffer.data(), ec == std::errc() ? end : buffer.data());
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

} // namespace

const std::vector<ModelCatalogEntry>& ModelCatalog::all()
{
    static const std::vector<ModelCatalogEntry> entries = makeCatalog();
    return entries;
}

std::vector<nerova::SpeechModelDescriptor> ModelCatalog::descriptors()
{
    std::vector<nerova::SpeechModelDescriptor> result;
    for (const auto& entry : all())
        result.push_back(entry.descriptor);
    return result;
}

std::optional<ModelCatalogEntry> ModelCatalog::entry(std::string_view id)
{
    for (const auto& entry : all()) {
        if (entry.id() == id)
            return entry;
    }
    return std::nullopt;
}

std::optional<ModelCatalogEntry> ModelCatalog::recommended()
{
    for (const auto& entry : all()) {
        if (entry.recommended)
            return entry;
    }
    return std::nullopt;
}

std::optional<fs::path> ModelCatalog::resourcesFolder()
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !program.has_parent_path())
        return std::nullopt;
    const fs::path folder = program.parent_path().parent_path() / "share" / "lodra";
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    return folder;
}

BundledLocations ModelCatalog::bundledLocations()
{
    return bundledLocations(all(), resourcesFolder());
}

BundledLocations ModelCatalog::bundledLocations(const std::vector<ModelCatalogEntry>& entries,
                                                const std::optional<fs::path>& resourcesFolder)
{
    BundledLocations locations;
    if (!resourcesFolder)
        return locations;
    const fs::path root = *resourcesFolder / "BundledModels";
    for (const auto& entry : entries) {
        const auto& descriptor = entry.descriptor;
        if (!descriptor.isBundled)
            continue;
        const auto folder = nerova::folderInside(root, descriptor.variant);
        const Files files = descriptor.sourceFiles.value_or(Files{});
        if (!folder || files.empty())
            continue;
        bool complete = true;
        for (const auto& name : files) {
            std::error_code ec;
            if (!isInsideName(name) || !fs::exists(*folder / name, ec)) {
                complete = false;
                break;
            }
        }
        if (complete)
            locations[descriptor.id] = *folder;
    }
    return locations;
}

std::string ModelCatalogEntry::sizeLabel(bool english) const
{
    if (descriptor.isSystemProvided)
        return english ? "Built-in" : "系统内置";
    return formatByteCount(descriptor.estimatedBytes);
}

std::string formatByteCount(std::int64_t bytes)
{
    if (bytes == 1 || bytes == -1)
        return std::to_string(bytes) + " byte";
    if (std::llabs(bytes) < 1000)
        return std::to_string(bytes) + " bytes";
    static constexpr std::array<const char*, 5> units{"KB", "MB", "GB", "TB", "PB"};
    static constexpr std::array<int, 5> decimals{0, 1, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (std::fabs(value) >= 1000.0 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    // Rounding can carry into the next unit (999.96 KB is 1 MB).
    const double scale = std::pow(10.0, decimals[unit]);
    if (std::fabs(std::round(value * scale) / scale) >= 1000.0 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    return fixed(value, decimals[unit]) + " " + units[unit];
}

} // namespace lodra
