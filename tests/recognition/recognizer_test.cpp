// The one recognizer choice: the system recognizer for its id, sherpa-onnx for
// a folder of a kind it knows, Whisper (with or without the prompt) for the
// rest; a sherpa-onnx recognizer that cannot be made fails with its reason.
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
    parts.detectSherpaKind = [](const fs::path& folder) -> std::optional<nerova::SherpaOnnxKind> {
        if (folder.string().find("sense") != std::string::npos)
            return nerova::SherpaOnnxKind::senseVoice;
        return std::nullopt;
    };
    parts.makeSherpa = [sherpaFails](const fs::path& folder, nerova::SherpaOnnxKind,
                                     const std::optional<fs::path>& punct) -> Recognizer {
        if (sherpaFails)
            throw nerova::TranscriptionError::backend(nerova::ErrorReason::modelFileMissing, "model.onnx");
        return std::make_shared<Made>("sherpa " + folder.filename().string() + " "
                                      + (punct ? punct->filename().string() : "-"));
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
    auto punctuated = request(QStringLiteral("sense-voice"), fs::path("/m/sherpa-onnx-sense-voice"));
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
        {request(QStringLiteral("large"), fs::path("/m/openai_whisper-large-v3")),
         "whisper /m/openai_whisper-large-v3 en -"},
        {request(QStringLiteral("turbo"), fs::path("/m/openai_whisper-large-v3-v20240930_turbo/")),
         "whisper /m/openai_whisper-large-v3-v20240930_turbo/ en -"},
        {request(QStringLiteral("sense-voice"), fs::path("/m/sherpa-onnx-sense-voice")),
         "sherpa sherpa-onnx-sense-voice -"},
        {punctuated, "sherpa sherpa-onnx-sense-voice model.onnx"},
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
        makeRecognizer(request(QStringLiteral("sense-voice"), fs::path("/m/sherpa-onnx-sense-voice")), parts);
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
