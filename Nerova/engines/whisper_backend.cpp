#include "Nerova/engines/whisper_backend.h"

#include "Nerova/engines/whisper_prompt.h"
#include "Nerova/engines/whisper_session.h"
#include "Nerova/engines/whisper_stretches.h"
#include "Nerova/engines/whisper_text.h"

#include <algorithm>
#include <cctype>

namespace nerova {

std::optional<std::string> localeLanguageCode(const std::string& locale)
{
    const std::string first = locale.substr(0, locale.find_first_of("-_@."));
    if (first.size() < 2 || first.size() > 3
        || !std::all_of(first.begin(), first.end(), [](unsigned char c) { return std::isalpha(c); }))
        return std::nullopt;
    std::string code;
    for (unsigned char c : first)
        code += static_cast<char>(std::tolower(c));
    if (code == "und")
        return std::nullopt;
    return code;
}

WhisperBackend::WhisperBackend(std::optional<std::string> model, std::optional<std::filesystem::path> modelFolder,
                               std::optional<std::filesystem::path> downloadBase, WhisperTuning tuning)
    : provider_(std::make_shared<WhisperModelProvider>(
          WhisperModelProvider::sourceLoader(std::move(model), std::move(modelFolder), std::move(downloadBase))))
    , tuning_(std::move(tuning))
{
}

WhisperBackend::WhisperBackend(std::shared_ptr<WhisperModelProvider> provider, WhisperTuning tuning)
    : provider_(std::move(provider))
    , tuning_(std::move(tuning))
{
}

WhisperBackend::WhisperBackend(const std::filesystem::path& modelFolder, WhisperSegmentOutput output,
                               WhisperTuning tuning)
    : provider_(std::make_shared<WhisperModelProvider>(WhisperModelProvider::folderLoader(modelFolder)))
    , tuning_(std::move(tuning))
    , segments_(std::move(output))
{
}

EventStream WhisperBackend::transcribe(AudioStream audio, const TranscriptionOptions& options)
{
    if (segments_) {
        WhisperStretchSettings settings;
        settings.language = segments_->language;
        settings.threads = tuning_.threads;
        settings.windowLimit = tuning_.watchdog;
        settings.onWindow = tuning_.onFileWindow;
        return spawnStream<TranscriptionEvent>([provider = provider_, audio = std::move(audio),
                                                settings = std::move(settings),
                                                prompt = segments_->initialPrompt](Sender<TranscriptionEvent>& out) mutable {
            const std::stop_token stop = out.stopToken();
            // Nothing is loaded for audio without samples.
            std::vector<float> first;
            while (first.empty()) {
                auto chunk = nextChunk(audio, stop);
                if (!chunk)
                    return;
                first = std::move(chunk->samples);
            }
            const auto model = provider->model(stop);
            if (!model)
                return;
            settings.prompt = buildWhisperPrompt(*model, true, prompt);
            // The job's own decoding state, freed when the job ends.
            WhisperSession session(model);
            transcribeInStretches(audio, std::move(first), session, settings, out, stop);
        });
    }
    return spawnStream<TranscriptionEvent>(
        [provider = provider_, threads = tuning_.threads, audio = std::move(audio),
         locale = options.locale](Sender<TranscriptionEvent>& out) mutable {
            const std::stop_token stop = out.stopToken();
            std::vector<float> samples;
            while (auto chunk = nextChunk(audio, stop))
                samples.insert(samples.end(), chunk->samples.begin(), chunk->samples.end());
            if (stop.stop_requested() || samples.empty())
                return;

            const auto model = provider->model(stop);
            if (!model)
                return;
            const std::optional<std::string> language = localeLanguageCode(locale);

            WhisperDecodeOptions decode;
            decode.language = language.value_or("");
            decode.temperatureFallbacks = 5;
            decode.withoutTimestamps = false;
            decode.threads = threads;
            WhisperSession session(model);
            WhisperRunControl control;
            control.stop = stop;
            const auto result = session.run(samples, decode, control);
            if (result.end != WhisperSession::End::finished)
                return;

            TranscriptionResult final;
            final.text = joinTrimmed(result.texts);
            final.locale = language;
            out.send(TranscriptionEvent::final(std::move(final)));
        });
}

} // namespace nerova
