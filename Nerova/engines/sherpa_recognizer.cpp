#include "Nerova/engines/sherpa_recognizer.h"

#include "Nerova/core/log.h"
#include "Nerova/engines/sherpa_model_check.h"
#include "Nerova/engines/sherpa_model_object.h"
#include "Nerova/engines/text_trim.h"
#include "Nerova/engines/transcription_types.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace fs = std::filesystem;

namespace nerova {

std::string_view rawValue(SherpaOnnxKind kind)
{
    switch (kind) {
    case SherpaOnnxKind::senseVoice: return "senseVoice";
    case SherpaOnnxKind::paraformer: return "paraformer";
    case SherpaOnnxKind::qwen3ASR: return "qwen3ASR";
    }
    return {};
}

std::optional<SherpaOnnxKind> sherpaKindFromRawValue(std::string_view raw)
{
    for (auto kind : {SherpaOnnxKind::senseVoice, SherpaOnnxKind::paraformer, SherpaOnnxKind::qwen3ASR}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

std::optional<SherpaOnnxKind> detectSherpaKind(const fs::path& folder)
{
    // A trailing separator leaves an empty filename; the folder's name is
    // the last non-empty component.
    const fs::path normal = folder.lexically_normal();
    std::string name = (normal.has_filename() ? normal.filename() : normal.parent_path().filename()).string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::error_code ec;
    if (fs::exists(folder / model_files::qwen3ConvFrontend, ec) || name.find("qwen3") != std::string::npos)
        return SherpaOnnxKind::qwen3ASR;
    if (name.find("sense") != std::string::npos)
        return SherpaOnnxKind::senseVoice;
    if (name.find("paraformer") != std::string::npos)
        return SherpaOnnxKind::paraformer;
    return std::nullopt;
}

SherpaOnnxOfflineRecognizerConfig buildRecognizerConfig(SherpaOnnxKind kind, const fs::path& folder,
                                                        const std::optional<std::string>& language,
                                                        CStrings& strings)
{
    SherpaOnnxOfflineRecognizerConfig config{};
    config.feat_config.sample_rate = 16000;
    // Qwen3-ASR computes its own 128-bin features whatever this says.
    config.feat_config.feature_dim = 80;
    config.model_config.num_threads = 4;
    config.model_config.provider = strings.dup("cpu");
    config.decoding_method = strings.dup("greedy_search");
    auto path = [&](std::string_view name) { return strings.dup((folder / name).string()); };
    switch (kind) {
    case SherpaOnnxKind::senseVoice:
        config.model_config.tokens = path(model_files::tokens);
        config.model_config.sense_voice.model = path(model_files::senseVoiceModel);
        config.model_config.sense_voice.language = strings.dup(language.value_or("auto"));
        config.model_config.sense_voice.use_itn = 1;
        break;
    case SherpaOnnxKind::paraformer:
        config.model_config.tokens = path(model_files::tokens);
        config.model_config.paraformer.model = path(model_files::paraformerModel);
        break;
    case SherpaOnnxKind::qwen3ASR:
        config.model_config.qwen3_asr.conv_frontend = path(model_files::qwen3ConvFrontend);
        config.model_config.qwen3_asr.encoder = path(model_files::qwen3Encoder);
        config.model_config.qwen3_asr.decoder = path(model_files::qwen3Decoder);
        config.model_config.qwen3_asr.tokenizer = path(model_files::qwen3Tokenizer);
        config.model_config.qwen3_asr.max_total_len = qwen3MaxTotalLen;
        config.model_config.qwen3_asr.max_new_tokens = qwen3MaxNewTokens;
        break;
    }
    return config;
}

void checkModelFolder(SherpaOnnxKind kind, const fs::path& folder)
{
    switch (kind) {
    case SherpaOnnxKind::senseVoice: model_check::senseVoiceFolder(folder); return;
    case SherpaOnnxKind::paraformer: model_check::paraformerFolder(folder); return;
    case SherpaOnnxKind::qwen3ASR: model_check::qwen3Folder(folder); return;
    }
}

// ---- Recognizer ---------------------------------------------------------------

Recognizer::Recognizer(SherpaModelObject<SherpaOnnxOfflineRecognizer> ptr, SherpaOnnxKind kind,
                       std::shared_ptr<TextPunctuator> punctuator)
    : ptr_(std::move(ptr))
    , kind_(kind)
    , punctuator_(std::move(punctuator))
{
}

std::string Recognizer::decode(std::span<const float> samples) const
{
    return decodeOutput(samples).text;
}

RecognizerOutput Recognizer::decodeOutput(std::span<const float> samples,
                                          const std::vector<std::pair<std::string, std::string>>& streamOptions) const
{
    RecognizerOutput output;
    if (samples.empty() || samples.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return output;
    if (kind_ == SherpaOnnxKind::paraformer && samples.size() < paraformerMinSamples)
        return output;
    const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(ptr_.get());
    if (!stream)
        throw TranscriptionError::backend(ErrorReason::recognizerDecodeFailed, "no stream");
    struct StreamGuard {
        const SherpaOnnxOfflineStream* stream;
        ~StreamGuard() { SherpaOnnxDestroyOfflineStream(stream); }
    } guard{stream};
    try {
        for (const auto& [key, value] : streamOptions)
            SherpaOnnxOfflineStreamSetOption(stream, key.c_str(), value.c_str());
        SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
        SherpaOnnxDecodeOfflineStream(ptr_.get(), stream);
        if (const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream)) {
            if (result->text)
                output.text = trimWhitespace(result->text);
            if (result->lang)
                output.lang = result->lang;
            output.tokens = std::max(result->count, 0);
            SherpaOnnxDestroyOfflineRecognizerResult(result);
        }
    } catch (const std::exception& e) {
        // ONNX Runtime's errors inside a decode reach us as C++ exceptions.
        logWarning(std::string("[sherpa] decode failed: ") + e.what());
        throw TranscriptionError::backend(ErrorReason::recognizerDecodeFailed, e.what());
    }
    // SenseVoice's first outputs are its language, emotion and event tags:
    // a result without them is the library's own report of a failed decode.
    if (kind_ == SherpaOnnxKind::senseVoice && output.lang.empty() && samples.size() >= senseVoiceTagSamples) {
        logWarning("[sherpa] SenseVoice decode gave no result");
        throw TranscriptionError::backend(ErrorReason::recognizerDecodeFailed, "the library gave no result");
    }
    return output;
}

// ---- RecognizerProvider ---------------------------------------------------------

RecognizerProvider::RecognizerProvider(fs::path folder, SherpaOnnxKind kind, std::optional<std::string> language,
                                       std::optional<fs::path> punctuationModel)
    : folder_(std::move(folder))
    , kind_(kind)
    , language_(std::move(language))
    , punctuationModel_(std::move(punctuationModel))
{
}

RecognizerProvider::~RecognizerProvider()
{
    if (loader_.joinable())
        loader_.join();
}

std::shared_ptr<Recognizer> RecognizerProvider::recognizer(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    if (recognizer_)
        return recognizer_;
    const uint64_t awaited = attempt_ + 1;
    if (!loading_) {
        loading_ = true;
        if (loader_.joinable())
            loader_.join(); // the previous, failed creation has finished
        loader_ = std::thread([this] {
            std::shared_ptr<Recognizer> made;
            std::exception_ptr error;
            try {
                made = makeRecognizer();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard guard(mutex_);
                loading_ = false;
                recognizer_ = std::move(made);
                lastError_ = error;
                ++attempt_;
            }
            changed_.notify_all();
        });
    }
    if (!changed_.wait(lock, stop, [&] { return attempt_ >= awaited; }))
        return nullptr;
    if (recognizer_)
        return recognizer_;
    std::rethrow_exception(lastError_);
}

std::shared_ptr<Recognizer> RecognizerProvider::makeRecognizer() const
{
    const std::string folderName = folder_.lexically_normal().filename().empty()
                                       ? folder_.lexically_normal().parent_path().filename().string()
                                       : folder_.lexically_normal().filename().string();
    try {
        checkModelFolder(kind_, folder_);
    } catch (const ModelCheckError& e) {
        throw TranscriptionError::backend(ErrorReason::recognizerCreationFailed, folderName + " (" + e.detail() + ")");
    }

    SherpaModelObject<SherpaOnnxOfflineRecognizer> ptr;
    {
        CStrings strings;
        SherpaOnnxOfflineRecognizerConfig config = buildRecognizerConfig(kind_, folder_, language_, strings);
        ptr = SherpaModelObject<SherpaOnnxOfflineRecognizer>::create(
            "[sherpa] recognizer creation failed: ", [&] { return SherpaOnnxCreateOfflineRecognizer(&config); });
    }
    if (!ptr)
        throw TranscriptionError::backend(ErrorReason::recognizerCreationFailed, folderName);

    std::shared_ptr<TextPunctuator> punctuator;
    if (kind_ == SherpaOnnxKind::paraformer && punctuationModel_) {
        try {
            punctuator = std::make_shared<TextPunctuator>(*punctuationModel_, 1);
        } catch (const TranscriptionError& e) {
            // Paraformer goes on without punctuation.
            logWarning(std::string("[sherpa] punctuation unavailable: ") + e.what());
        }
    }
    return std::make_shared<Recognizer>(std::move(ptr), kind_, std::move(punctuator));
}

} // namespace nerova
