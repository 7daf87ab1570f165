// CPU cost of the streaming core (segmenter + cutting policy, with a decoder
// that does nothing) over one hour of synthetic 16 kHz audio: speech-like
// bursts of 0.3-12 s between pauses of 0.1-2 s over low background noise.
//
// Two ways of feeding: "live" (120 ms of audio per pass, as a microphone
// delivers it) and "file" (the whole hour in the buffer before the first
// pass). Prints CPU seconds and CPU per second of audio for each.
#include "Nerova/engines/sample_buffer.h"
#include "Nerova/engines/stream_cutting_policy.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using namespace nerova;

namespace {

constexpr int sampleRate = 16000;
constexpr int seconds = 3600;

std::vector<float> syntheticHour()
{
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    std::uniform_real_distribution<double> speechLength(0.3, 12.0), pauseLength(0.1, 2.0), pitch(100, 300);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(seconds) * sampleRate);
    const size_t total = static_cast<size_t>(seconds) * sampleRate;
    while (out.size() < total) {
        const auto speech = static_cast<size_t>(speechLength(rng) * sampleRate);
        const double f = pitch(rng);
        for (size_t i = 0; i < speech && out.size() < total; ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t); // syllables
            out.push_back(static_cast<float>(0.1 * envelope * std::sin(2 * M_PI * f * t)) + noise(rng));
        }
        const auto pause = static_cast<size_t>(pauseLength(rng) * sampleRate);
        for (size_t i = 0; i < pause && out.size() < total; ++i)
            out.push_back(noise(rng));
    }
    return out;
}

class StepClock : public StreamClock {
public:
    TimePoint t{};
    std::function<void()> onSleep;
    [[nodiscard]] TimePoint now() const override { return t; }
    bool sleep(std::stop_token, std::chrono::nanoseconds d) override
    {
        t += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
        if (onSleep)
            onSleep();
        return true;
    }
};

class NullDecoder : public WindowDecoder {
public:
    long calls = 0;
    DecodeResult decode(const DecodeRequest&, std::stop_token) override
    {
        ++calls;
        return {"text", 0.02, {}};
    }
};

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void runOnce(const char* name, const std::vector<float>& audio, bool live, CuttingPolicyVariant variant)
{
    StepClock clock;
    NullDecoder decoder;
    SampleBuffer buffer;
    long finals = 0, partials = 0;
    CuttingPolicyHooks hooks;
    hooks.deliver = [&](TranscriptionEvent e) { (e.isFinal() ? finals : partials)++; };
    StreamCuttingPolicy policy({}, std::move(variant), clock, decoder, hooks);

    size_t fed = 0;
    const size_t step = sampleRate * 120 / 1000;
    auto feed = [&](size_t count) {
        count = std::min(count, audio.size() - fed);
        buffer.append(std::span(audio).subspan(fed, count));
        fed += count;
        if (fed == audio.size())
            buffer.finish();
    };
    if (live)
        clock.onSleep = [&] { feed(step); };
    else
        feed(audio.size());

    const double start = cpuSeconds();
    policy.run(buffer, {});
    const double cpu = cpuSeconds() - start;
    std::printf("%-22s cpu %.3f s for %d s of audio: %.4f ms per second of audio "
                "(%ld finals, %ld partials, %ld decodes, %lld blocks)\n",
                name, cpu, seconds, cpu * 1000.0 / seconds, finals, partials, decoder.calls,
                static_cast<long long>(policy.segmenter().blockCount()));
}

} // namespace

int main()
{
    const auto audio = syntheticHour();
    runOnce("sherpa-onnx, live", audio, true, CuttingPolicyVariant::sherpaOnnx(std::nullopt));
    runOnce("whisper, live", audio, true, CuttingPolicyVariant::whisper("zh"));
    runOnce("sherpa-onnx, file", audio, false, CuttingPolicyVariant::sherpaOnnx(std::nullopt));
    runOnce("whisper, file", audio, false, CuttingPolicyVariant::whisper("zh"));
    return 0;
}
