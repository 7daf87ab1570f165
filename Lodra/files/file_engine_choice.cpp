#include "Lodra/files/file_engine_choice.h"

// Qt's "emit" keyword would rewrite a member of the same name in the
// engines' headers.
#pragma push_macro("emit")
#undef emit
#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/sherpa_stream_backend.h"
#include "Nerova/engines/whisper_backend.h"
#pragma pop_macro("emit")

#include "Lodra/core/recognizer_locale.h"

namespace lodra {

std::shared_ptr<nerova::TranscriptionEngine> chooseFileEngine(const FileEngineRequest& request)
{
    if (request.modelID == systemRecognizerID)
        return std::make_shared<nerova::AppleSpeechBackend>();
    if (!request.folder)
        return nullptr;
    const std::filesystem::path& folder = *request.folder;
    if (auto kind = nerova::SherpaOnnxStreamBackend::detectKind(folder)) {
        try {
            // A file job shows no partial text: each segment is decoded once.
            return std::make_shared<nerova::SherpaOnnxStreamBackend>(folder, kind, std::nullopt,
                                                                     request.punctuationModel,
                                                                     nerova::PartialDecodes::off);
        } catch (const std::exception&) {
            // Falls through to Whisper, as a folder of no known kind does.
        }
    }
    const bool english = request.language == UILanguage::en;
    std::optional<std::string> prompt;
    if (folder.filename().string().find("large-v3") == std::string::npos)
        prompt = whisperMixedPrompt;
    // Whole 30-second windows with timestamps, as whisper.cpp's own tool
    // reads a file: the streaming backend would encode a window for every
    // short segment (and again for its partial texts).
    return std::make_shared<nerova::WhisperBackend>(folder, nerova::WhisperSegmentOutput{english ? "en" : "zh", prompt});
}

} // namespace lodra
