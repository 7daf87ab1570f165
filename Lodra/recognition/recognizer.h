#pragma once
// Which recognizer runs a model, for live sessions, dictation (through the
// live engine) and file jobs alike: the model's catalog entry says (the
// system recognizer, Whisper with or without its prompt, or a kind of
// sherpa-onnx over the installed folder). A sherpa-onnx model whose backend
// cannot be made fails with its reason; it never becomes Whisper.
#include "Lodra/core/ui_language.h"
#include "Lodra/recognition/model_catalog.h"
#include "Nerova/engines/model_files.h"
#include "Nerova/engines/transcription_engine.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lodra {

// The model id of the system recognizer (PocketSphinx's US English model).
inline const QString systemRecognizerID = QStringLiteral("apple-speech");

// Whisper's decoding prompt; left out for the models whose catalog entry says
// they repeat it (large-v3).
inline constexpr const char* mixedChinesePrompt = "以下是简体中文和英文混合的口语记录。";

struct RecognizerRequest {
    QString modelID;
    // The installed folder of the model; none when it is not installed.
    std::optional<std::filesystem::path> folder;
    // Whisper decodes "en" or "zh".
    UILanguage language = UILanguage::zh;
    // The punctuation model file, while smart punctuation is on and it is installed.
    std::optional<std::filesystem::path> punctuationModel;

    bool operator==(const RecognizerRequest&) const = default;
};

using Recognizer = std::shared_ptr<nerova::TranscriptionEngine>;

// The backends one use builds; tests replace single parts.
struct RecognizerParts {
    std::function<Recognizer()> makeSystemSpeech;
    // Throws its reason when the backend cannot be made.
    std::function<Recognizer(const std::filesystem::path& folder, nerova::SherpaOnnxKind kind,
                             const std::optional<std::filesystem::path>& punctuation)>
        makeSherpa;
    std::function<Recognizer(const std::filesystem::path& folder, const std::string& language,
                             const std::optional<std::string>& prompt)>
        makeWhisper;

    // Live sessions: the streaming Whisper backend; sherpa-onnx with partial texts.
    static RecognizerParts forLive();
    // The rest of a session cut short, transcribed at the next launch: as
    // live, but a Whisper decode may take as long as it takes.
    static RecognizerParts forRecovery();
    // File jobs: Whisper over its own 30-second windows; sherpa-onnx decoding
    // each segment once (a file job shows no partial text).
    static RecognizerParts forFiles();
};

// The catalog's choice for a model id; none for an id the catalog does not
// know or a component.
RecognizerChoice recognizerChoice(const QString& modelID);

// Builds the recognizer for `request`; null when the model needs a folder and
// has none, or is no recognition model of the catalog. Throws the sherpa-onnx
// backend's own error, and the engines' module's when it cannot be opened.
// Main thread; loads no model (the backends load on first use, or when warmed
// up); opens the engines' module unless that was done (the program does it on
// a worker once its window is drawn).
Recognizer makeRecognizer(const RecognizerRequest& request, const RecognizerParts& parts);

// The program's file-job recognizer: makeRecognizer over RecognizerParts::forFiles().
Recognizer makeFileRecognizer(const RecognizerRequest& request);

using RecognizerMaker = std::function<Recognizer(const RecognizerRequest&)>;

// The locale a recognizer is asked for. The system recognizer has one
// language, US English: it is asked for "en-US" whatever the interface
// language (any other locale makes it fail). The other backends take their
// language from the model and the interface language; they carry the user's
// own locale ("en-US" when none is set).
std::string recognizerLocale(const QString& modelID);

} // namespace lodra
