#pragma once
// Which recognizer transcribes a file: the system recognizer for
// "apple-speech", else the installed model's folder decides between the
// sherpa-onnx backend (a folder whose kind it recognizes), decoding no
// partial texts since a file job shows none, and the Whisper file backend
// with one final per segment of whisper.cpp's own 30-second windows.
#include "Lodra/core/ui_language.h"
#include "Nerova/engines/transcription_engine.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace lodra {

// The file model that names the system recognizer.
inline constexpr const char* systemRecognizerModelID = "apple-speech";

struct FileEngineRequest {
    QString modelID;
    // The installed folder of the model; none when it is not installed.
    std::optional<std::filesystem::path> folder;
    UILanguage language = UILanguage::zh;
    // The punctuation model file, while smart punctuation is on and it is installed.
    std::optional<std::filesystem::path> punctuationModel;

    bool operator==(const FileEngineRequest&) const = default;
};

// The Whisper backends prime the decoder with this, except for large-v3 models.
inline constexpr const char* whisperMixedPrompt = "以下是简体中文和英文混合的口语记录。";

// Makes the engine for a request; null when the model needs a folder and has
// none. Main thread; loads nothing (the backends load on first use).
using FileEngineMaker = std::function<std::shared_ptr<nerova::TranscriptionEngine>(const FileEngineRequest&)>;

// The application's choice, as described above. A sherpa-onnx backend that
// cannot be made falls through to Whisper.
std::shared_ptr<nerova::TranscriptionEngine> chooseFileEngine(const FileEngineRequest& request);

} // namespace lodra
