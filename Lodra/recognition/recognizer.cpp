#include "Lodra/recognition/recognizer.h"

#include "Nerova/engines/native_engines.h"
#include "Nerova/engines/whisper_tuning.h"

#include <QLocale>

namespace lodra {

namespace fs = std::filesystem;

RecognizerParts RecognizerParts::forLive()
{
    RecognizerParts parts;
    parts.makeSystemSpeech = [] { return nerova::nativeEngines().systemSpeech(); };
    parts.makeSherpa = [](const fs::path& folder, nerova::SherpaOnnxKind kind,
                          const std::optional<fs::path>& punctuation) -> Recognizer {
        return nerova::nativeEngines().sherpa(folder, kind, punctuation, /*partialTexts=*/true);
    };
    parts.makeWhisper = [](const fs::path& folder, const std::string& language,
                           const std::optional<std::string>& prompt) -> Recognizer {
        return nerova::nativeEngines().whisperStream(folder, language, prompt, nerova::WhisperTuning{}.watchdog);
    };
    return parts;
}

RecognizerParts RecognizerParts::forRecovery()
{
    RecognizerParts parts = forLive();
    // Nobody waits on it, and a busy machine only makes it slow: no
    // watchdog (a quit stops it).
    parts.makeWhisper = [](const fs::path& folder, const std::string& language,
                           const std::optional<std::string>& prompt) -> Recognizer {
        return nerova::nativeEngines().whisperStream(folder, language, prompt, std::nullopt);
    };
    return parts;
}

RecognizerParts RecognizerParts::forFiles()
{
    RecognizerParts parts = forLive();
    parts.makeSherpa = [](const fs::path& folder, nerova::SherpaOnnxKind kind,
                          const std::optional<fs::path>& punctuation) -> Recognizer {
        return nerova::nativeEngines().sherpa(folder, kind, punctuation, /*partialTexts=*/false);
    };
    // Whole 30-second windows with timestamps, as whisper.cpp's own tool
    // reads a file: the streaming backend would encode a window for every
    // short segment (and again for its partial texts).
    parts.makeWhisper = [](const fs::path& folder, const std::string& language,
                           const std::optional<std::string>& prompt) -> Recognizer {
        return nerova::nativeEngines().whisperFile(folder, language, prompt);
    };
    return parts;
}

RecognizerChoice recognizerChoice(const QString& modelID)
{
    const auto entry = ModelCatalog::entry(modelID.toStdString());
    return entry ? entry->recognizer : RecognizerChoice{};
}

Recognizer makeRecognizer(const RecognizerRequest& request, const RecognizerParts& parts)
{
    const RecognizerChoice choice = recognizerChoice(request.modelID);
    switch (choice.family) {
    case RecognizerChoice::Family::none:
        return nullptr;
    case RecognizerChoice::Family::system:
        return parts.makeSystemSpeech();
    case RecognizerChoice::Family::whisper:
    case RecognizerChoice::Family::sherpaOnnx:
        break;
    }
    if (!request.folder)
        return nullptr;
    const fs::path& folder = *request.folder;
    if (choice.family == RecognizerChoice::Family::sherpaOnnx)
        return choice.sherpaKind ? parts.makeSherpa(folder, *choice.sherpaKind, request.punctuationModel) : nullptr;
    std::optional<std::string> prompt;
    if (choice.promptsSafe)
        prompt = mixedChinesePrompt;
    return parts.makeWhisper(folder, request.language == UILanguage::en ? "en" : "zh", prompt);
}

Recognizer makeFileRecognizer(const RecognizerRequest& request)
{
    static const RecognizerParts parts = RecognizerParts::forFiles();
    return makeRecognizer(request, parts);
}

std::string recognizerLocale(const QString& modelID)
{
    if (modelID == systemRecognizerID)
        return "en-US";
    const QLocale user = QLocale::system();
    if (user.language() == QLocale::C)
        return "en-US";
    return user.name().replace(QLatin1Char('_'), QLatin1Char('-')).toStdString();
}

} // namespace lodra
