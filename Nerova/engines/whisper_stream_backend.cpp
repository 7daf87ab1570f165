#include "Nerova/engines/whisper_stream_backend.h"

#include "Nerova/engines/stream_clock.h"
#include "Nerova/engines/whisper_prompt.h"
#include "Nerova/engines/whisper_session.h"
#include "Nerova/engines/whisper_window_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nerova {

bool streamDebugEnabled()
{
    const char* value = std::getenv("NV_STREAM_DEBUG");
    return value && std::strcmp(value, "1") == 0;
}

std::string streamTraceLine(const PassTrace& pass)
{
    char floor[32];
    std::snprintf(floor, sizeof floor, "%.4f", static_cast<double>(pass.noiseFloor));
    return "[nv] head=" + std::to_string(pass.blocks) + " wStart=" + std::to_string(pass.segmentStart)
           + " speech=" + std::to_string(pass.speech) + " trail=" + std::to_string(pass.trailingSilence)
           + " cut=" + (pass.cut ? std::to_string(*pass.cut) : std::string("-")) + " floor=" + floor;
}

WhisperStreamBackend::WhisperStreamBackend(std::filesystem::path modelFolder, std::string language,
                                           std::optional<std::string> initialPrompt, WhisperTuning tuning)
    : WhisperStreamBackend(std::make_shared<WhisperModelProvider>(WhisperModelProvider::folderLoader(modelFolder)),
                           true, std::move(language), std::move(initialPrompt), tuning)
{
}

WhisperStreamBackend::WhisperStreamBackend(std::shared_ptr<WhisperModelProvider> provider, bool promptsSafe,
                                           std::string language, std::optional<std::string> initialPrompt,
                                           WhisperTuning tuning)
    : provider_(std::move(provider))
    , language_(std::move(language))
    , initialPrompt_(std::move(initialPrompt))
    , promptsSafe_(promptsSafe)
    , tuning_(tuning)
{
}

void WhisperStreamBackend::warmUp(std::stop_token stop) { provider_->model(std::move(stop)); }

void WhisperStreamBackend::startWarmUp() { provider_->startLoading(); }

EventStream WhisperStreamBackend::transcribe(AudioStream audio, const TranscriptionOptions& /*options*/)
{
    return spawnStream<TranscriptionEvent>([provider = provider_, audio = std::move(audio),
                                            config = segmenterConfig_, promptsSafe = promptsSafe_,
                                            initialPrompt = initialPrompt_, language = language_,
                                            tuning = tuning_, clock = clock_](Sender<TranscriptionEvent>& out) mutable {
        const std::stop_token stop = out.stopToken();
        const auto model = provider->model(stop);
        if (!model)
            return;

        const bool trace = streamDebugEnabled();
        const CuttingPolicyVariant variant = CuttingPolicyVariant::whisper(language);
        // The stream's own decoding state, freed when the stream ends.
        WhisperSession session(model);

        auto send = [out](TranscriptionEvent event) { out.send(std::move(event)); };
        WhisperWindowDecoder decoder(session, {language, buildWhisperPrompt(*model, promptsSafe, initialPrompt),
                                               variant.simplifyChinese, send, tuning});
        CuttingPolicyHooks hooks;
        hooks.deliver = send;
        if (trace) {
            hooks.trace = [](const PassTrace& pass) {
                const std::string line = streamTraceLine(pass) + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
            };
        }
        runCuttingPolicyStream(std::move(audio), config, variant, *clock, decoder, std::move(hooks), stop);
    });
}

} // namespace nerova
