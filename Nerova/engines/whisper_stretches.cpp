#include "Nerova/engines/whisper_stretches.h"

#include "Nerova/engines/text_filters.h"
#include "Nerova/engines/whisper_text.h"
#include "Nerova/engines/whisper_window_decoder.h"

#include <algorithm>

namespace nerova {

namespace {

constexpr std::size_t blockSamples = 1600; // 100 ms

double seconds(std::size_t samples)
{
    return static_cast<double>(samples) / AudioFormat::sampleRate;
}

} // namespace

std::size_t quietCut(std::span<const float> samples, std::size_t limit)
{
    limit = std::min(limit, samples.size());
    if (limit <= stretchCutSearchSamples)
        return limit;
    const std::size_t from = limit - stretchCutSearchSamples;
    std::size_t best = from;
    double bestEnergy = -1;
    for (std::size_t at = from; at + blockSamples <= limit; at += blockSamples) {
        double energy = 0;
        for (std::size_t i = at; i < at + blockSamples; ++i)
            energy += static_cast<double>(samples[i]) * samples[i];
        if (bestEnergy < 0 || energy <= bestEnergy) {
            bestEnergy = energy;
            best = at;
        }
    }
    return best + blockSamples / 2;
}

void transcribeInStretches(AudioStream& audio, std::vector<float> first, WhisperSession& session,
                           const WhisperStretchSettings& settings, const Sender<TranscriptionEvent>& out,
                           std::stop_token stop)
{
    const bool simplify = settings.language == "zh";
    const std::size_t stretchLimit = std::clamp<std::size_t>(
        settings.stretchSamples, stretchCutSearchSamples + 1, WhisperSession::maxSamples - stretchCutSearchSamples);
    // The last stretch may run this far, so that a cut always leaves more
    // than 30 s after it.
    const std::size_t lastStretchLimit = stretchLimit + stretchCutSearchSamples;
    WhisperDecodeOptions options;
    options.language = settings.language;
    options.temperatureFallbacks = 2;
    options.withoutTimestamps = false;
    options.promptTokens = settings.prompt.tokens;
    options.threads = settings.threads;

    std::vector<float> pending = std::move(first);
    // One allocation for every stretch (what follows a cut is moved to the
    // front), so a stretch never holds twice its samples while it grows.
    pending.reserve(std::max(pending.size(), lastStretchLimit) + AudioFormat::sampleRate);
    std::size_t base = 0; // samples of the audio before pending[0]
    bool ended = false;
    int nextId = 0;
    while (!ended || !pending.empty()) {
        // Past the limit only to learn whether the audio ends soon after it.
        while (!ended && pending.size() <= lastStretchLimit) {
            auto chunk = nextChunk(audio, stop);
            if (!chunk) {
                if (stop.stop_requested())
                    return;
                ended = true;
                break;
            }
            pending.insert(pending.end(), chunk->samples.begin(), chunk->samples.end());
        }
        const std::size_t cut =
            ended && pending.size() <= lastStretchLimit ? pending.size() : quietCut(pending, stretchLimit);
        const double offset = seconds(base);
        const double length = seconds(cut);

        WhisperRunControl control;
        control.stop = stop;
        control.windowLimit = settings.windowLimit;
        control.onWindow = settings.onWindow;
        control.onSegment = [&](const WhisperSegment& segment) {
            std::string text = trimWhitespace(segment.text);
            if (simplify)
                text = simplifiedChinese(std::move(text));
            text = collapseRepetitions(std::move(text));
            if (text.empty())
                return;
            // A window's last timestamp may lie past the audio it was given.
            const double start = std::clamp(segment.start, 0.0, length);
            const double end = std::clamp(segment.end, start, length);
            TranscriptionResult result;
            result.text = text;
            result.segments.push_back({nextId++, std::move(text), offset + start, offset + end, 1.0f});
            result.locale = settings.language;
            out.send(TranscriptionEvent::final(std::move(result)));
        };
        const WhisperSession::Result run = session.run(std::span(pending).first(cut), options, control);
        switch (run.end) {
        case WhisperSession::End::cancelled:
            return;
        case WhisperSession::End::deadlinePassed:
            throw whisperWatchdogError(*settings.windowLimit);
        case WhisperSession::End::finished:
        case WhisperSession::End::gaveWay: // never asked to
            break;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(cut));
        base += cut;
    }
}

} // namespace nerova
