#include "Nerova/engines/whisper_backend.h"

#include "Nerova/engines/whisper_session.h"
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
    , tuning_(tuning)
{
}

WhisperBackend::WhisperBackend(std::shared_ptr<WhisperModelProvider> provider, WhisperTuning tuning)
    : provider_(std::move(provider))
    , tuning_(tuning)
{
}

EventStream WhisperBackend::transcribe(AudioStream audio, const TranscriptionOptions& options)
{
    return spawnStream<TranscriptionEvent>(
        [provider = provider_, sessions = sessions_, threads = tuning_.threads, audio = std::move(audio),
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
            auto session = sessions->acquire(model);
            WhisperRunControl control;
            control.stop = stop;
            const auto result = session->run(samples, decode, control);
            if (result.end != WhisperSession::End::finished)
                return;

            TranscriptionResult final;
            final.text = joinTrimmed(result.texts);
            final.locale = language;
            out.send(TranscriptionEvent::final(std::move(final)));
        });
}

} // namespace nerova
