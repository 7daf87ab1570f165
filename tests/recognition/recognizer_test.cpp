// The one recognizer choice, as the catalog entry of the model says: the
// system recognizer, sherpa-onnx of the entry's kind, Whisper with or without
// the prompt; none for a component or an id the catalog does not know; a
// sherpa-onnx recognizer that cannot be made fails with its reason.
#include "Lodra/recognition/recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lodra;
namespace fs = std::filesystem;

namespace {

// A recognizer that only carries what it was made of.
class Made final : public nerova::TranscriptionEngine {
public:
    explicit Made(std::string label)
        : label(std::move(label))
    {
    }
    nerova::EventStream transcribe(nerova::AudioStream, const nerova::TranscriptionOptions&) override { return {}; }
    std::string label;
};

std::string labelOf(const Recognizer& recognizer)
{
    return recognizer ? dynamic_cast<const Made&>(*recognizer).label : std::string("(none)");
}

RecognizerParts fakeParts(bool sherpaFails = false)
{
    RecognizerParts parts;
    parts.makeSystemSpeech = [] { return std::make_shared<Made>("system"); };
    parts.makeSherpa = [sherpaFails](const fs::path& folder, nerova::SherpaOnnxKind kind,
                                     const std::optional<fs::path>& punct) -> Recognizer {
        if (sherpaFails)
            throw nerova::TranscriptionError::backend(nerova::ErrorReason::modelFileMissing, "model.onnx");
        const char* kinds[] = {"senseVoice", "paraformer", "qwen3ASR"};
        return std::make_shared<Made>("sherpa " + std::string(kinds[static_cast<int>(kind)]) + " " + folder.filename().string()
                                      + " " + (punct ? punct->filename().string() : "-"));
    };
    parts.makeWhisper = [](const fs::path& folder, const std::string& language,
                           const std::optional<std::string>& prompt) -> Recognizer {
        return std::make_shared<Made>("whisper " + folder.string() + " " + language + " "
                                      + (prompt ? *prompt : std::string("-")));
    };
    return parts;
}

RecognizerRequest request(QString modelID, std::optional<fs::path> folder, UILanguage language = UILanguage::en)
{
    RecognizerRequest r;
    r.modelID = std::move(modelID);
    r.folder = std::move(folder);
    r.language = language;
    return r;
}

} // namespace

TEST(Recognizer, TheModelAndItsFolderChooseTheBackend)
{
    const std::string prompt = mixedChinesePrompt;
    auto punctuated = request(QStringLiteral("sensevoice-small"), fs::path("/m/sherpa-onnx-sense-voice"));
    punctuated.punctuationModel = fs::path("/m/punct/model.onnx");
    struct Case {
        RecognizerRequest request;
        std::string expected;
    };
    const std::vector<Case> cases{
        // The system recognizer needs no folder and ignores one.
        {request(systemRecognizerID, std::nullopt), "system"},
        {request(systemRecognizerID, fs::path("/m/openai_whisper-base")), "system"},
        {request(QStringLiteral("small"), std::nullopt), "(none)"},
        {request(QStringLiteral("small"), fs::path("/m/openai_whisper-small"), UILanguage::zh),
         "whisper /m/openai_whisper-small zh " + prompt},
        {request(QStringLiteral("base"), fs::path("/m/openai_whisper-base")), "whisper /m/openai_whisper-base en " + prompt},
        // large-v3 repeats its prompt: it gets none, the turbo variant and a
        // folder given with a trailing slash alike.
        {request(QStringLiteral("large-v3"), fs::path("/m/openai_whisper-large-v3")),
         "whisper /m/openai_whisper-large-v3 en -"},
        {request(QStringLiteral("large-v3-turbo"), fs::path("/m/openai_whisper-large-v3-v20240930_turbo/")),
         "whisper /m/openai_whisper-large-v3-v20240930_turbo/ en -"},
        {request(QStringLiteral("sensevoice-small"), fs::path("/m/sherpa-onnx-sense-voice")),
         "sherpa senseVoice sherpa-onnx-sense-voice -"},
        {punctuated, "sherpa senseVoice sherpa-onnx-sense-voice model.onnx"},
        // The catalog, not the folder's name, says which recognizer runs it.
        {request(QStringLiteral("qwen3-asr-0.6b"), fs::path("/m/my-model")), "sherpa qwen3ASR my-model -"},
        {request(QStringLiteral("paraformer-large"), fs::path("/m/sherpa-onnx-sense-voice")),
         "sherpa paraformer sherpa-onnx-sense-voice -"},
        {request(QStringLiteral("medium"), fs::path("/m/sherpa-onnx-large-v3")),
         "whisper /m/sherpa-onnx-large-v3 en " + prompt},
        // A component, and an id the catalog does not know, are no recognizers.
        {request(QStringLiteral("punct-ct-transformer"), fs::path("/m/punct")), "(none)"},
        {request(QStringLiteral("whisper-tiny"), fs::path("/m/openai_whisper-base")), "(none)"},
    };
    const RecognizerParts parts = fakeParts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(labelOf(makeRecognizer(c.request, parts)), c.expected);
    }
}

TEST(Recognizer, ASherpaRecognizerThatCannotBeMadeFailsWithItsReason)
{
    const RecognizerParts parts = fakeParts(/*sherpaFails=*/true);
    try {
        makeRecognizer(request(QStringLiteral("sensevoice-small"), fs::path("/m/sherpa-onnx-sense-voice")), parts);
        FAIL() << "a recognizer was made";
    } catch (const nerova::TranscriptionError& e) {
        EXPECT_EQ(e.info().reason, nerova::ErrorReason::modelFileMissing);
        EXPECT_EQ(e.info().detail, "model.onnx");
    }
    // A Whisper folder is not touched by it.
    EXPECT_EQ(labelOf(makeRecognizer(request(QStringLiteral("base"), fs::path("/m/openai_whisper-base")), parts)),
              "whisper /m/openai_whisper-base en " + std::string(mixedChinesePrompt));
}

TEST(Recognizer, TheSystemRecognizerIsAskedForUSEnglish)
{
    EXPECT_EQ(recognizerLocale(systemRecognizerID), "en-US");
    const std::string other = recognizerLocale(QStringLiteral("small"));
    EXPECT_FALSE(other.empty());
    EXPECT_EQ(other.find('_'), std::string::npos) << other;
}
