#pragma once
// Adds punctuation to recognized text with sherpa-onnx's offline
// CT-Transformer punctuation model. Used for recognizers whose output has
// none (Paraformer).
#include "Nerova/engines/serial_queue.h"
#include "Nerova/engines/sherpa_model_object.h"

#include <filesystem>
#include <string>

namespace nerova {

class TextPunctuator {
public:
    // Checks the model file, then creates the native object. Throws
    // TranscriptionError::backend(punctuatorCreationFailed) when the file is
    // missing or damaged (the detail then names the defect).
    TextPunctuator(const std::filesystem::path& model, int numThreads);
    ~TextPunctuator();
    TextPunctuator(const TextPunctuator&) = delete;
    TextPunctuator& operator=(const TextPunctuator&) = delete;

    // The punctuated text; the input unchanged when it is empty or the model
    // returns nothing. Never fails. Any thread; calls run one at a time on the
    // punctuator's own queue and block the caller until done.
    std::string punctuate(const std::string& text);
    // punctuate() that lets the library's failure out as
    // TranscriptionError::backend(modelTrialDecodeFailed) and gives "" when
    // the library returns nothing, instead of the input. For trying a model
    // out.
    std::string punctuateOrThrow(const std::string& text);

private:
    SherpaModelObject<SherpaOnnxOfflinePunctuation> ptr_;
    SerialQueue queue_{"nerova.punctuator"};
};

} // namespace nerova
