#include "Nerova/engines/text_punctuator.h"

#include "Nerova/core/log.h"
#include "Nerova/engines/sherpa_c_strings.h"
#include "Nerova/engines/sherpa_model_check.h"
#include "Nerova/engines/sherpa_model_object.h"
#include "Nerova/engines/sherpa_onnx_c_api.h"
#include "Nerova/engines/text_trim.h"
#include "Nerova/engines/transcription_types.h"

namespace nerova {

TextPunctuator::TextPunctuator(const std::filesystem::path& model, int numThreads)
{
    try {
        model_check::punctuationModel(model);
    } catch (const ModelCheckError& e) {
        throw TranscriptionError::backend(ErrorReason::punctuatorCreationFailed, e.detail());
    }

    CStrings strings;
    SherpaOnnxOfflinePunctuationConfig config{};
    config.model.ct_transformer = strings.dup(model.string());
    config.model.num_threads = numThreads;
    config.model.debug = 0;
    config.model.provider = strings.dup("cpu");
    ptr_ = SherpaModelObject<SherpaOnnxOfflinePunctuation>::create(
        "[punct] ", [&] { return SherpaOnnxCreateOfflinePunctuation(&config); });
    if (!ptr_)
        throw TranscriptionError::backend(ErrorReason::punctuatorCreationFailed, model.filename().string());
}

TextPunctuator::~TextPunctuator()
{
    // Runs after any call still queued.
    if (ptr_)
        queue_.run([this] { ptr_.reset(); });
}

std::string TextPunctuator::punctuate(const std::string& text)
{
    if (text.empty())
        return text;
    try {
        std::string result = punctuateOrThrow(text);
        return result.empty() ? text : result;
    } catch (const std::exception& e) {
        logWarning(std::string("[punct] ") + e.what());
        return text;
    }
}

std::string TextPunctuator::punctuateOrThrow(const std::string& text)
{
    if (text.empty())
        return text;
    return queue_.run([&]() -> std::string {
        const char* out = nullptr;
        try {
            out = SherpaOfflinePunctuationAddPunct(ptr_.get(), text.c_str());
        } catch (const std::exception& e) {
            throw TranscriptionError::backend(ErrorReason::modelTrialDecodeFailed, e.what());
        }
        if (!out)
            return {};
        std::string result = trimWhitespace(out);
        SherpaOfflinePunctuationFreeText(out);
        return result;
    });
}

} // namespace nerova
