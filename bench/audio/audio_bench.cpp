// Figures for the audio path:
//  1. decoding a one-hour MP3 and a one-hour M4A to 16 kHz mono float with
//     AudioFileSource and with the ffmpeg CLI (-ar 16000 -ac 1 -f f32le),
//     their time ratio, and our peak memory for the hour against a minute;
//  2. the system recognizer's real-time factor against a plain PocketSphinx
//     loop over the same audio.
// The test audio is generated with the ffmpeg CLI into the work folder
// (default: ./audio-bench-data) from an espeak-ng sentence on the first run
// and reused afterwards.
#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/audio_file_source.h"
#include "common/measure.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace nerova;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Speech-like programme material: the espeak-ng sentence over a quiet tone
// bed, looped, 44.1 kHz stereo.
fs::path makeFile(const fs::path& dir, const std::string& name, int durationSec, const std::string& codecArgs)
{
    const fs::path out = dir / name;
    if (fs::exists(out))
        return out;
    const fs::path speech = dir / "sentence.wav";
    if (!fs::exists(speech))
        run("espeak-ng -v en-us -w '" + speech.string()
            + "' 'the quick brown fox jumps over the lazy dog while the radio plays quietly in the kitchen'");
    std::fprintf(stderr, "generating %s ...\n", out.c_str());
    run("ffmpeg -hide_banner -loglevel error -y -nostdin -stream_loop -1 -i '" + speech.string()
        + "' -f lavfi -i 'sine=frequency=220:sample_rate=44100' -filter_complex "
        "'[0:a]aresample=44100[s];[s][1:a]amix=inputs=2:duration=shortest,pan=stereo|c0=c0|c1=c0' -t "
        + std::to_string(durationSec) + " " + codecArgs + " '" + out.string() + "'");
    return out;
}

struct Decode {
    double wallSec = 0;
    double cpuSec = 0;
    size_t samples = 0;
    long peakRssKb = 0;
};

Decode decodeOurs(const fs::path& file)
{
    lodra::bench::resetPeakRss();
    Decode d;
    const auto began = Clock::now();
    const double cpu0 = lodra::bench::processCpuSeconds();
    AudioStream stream = AudioFileSource::load(file, AudioFormat::defaultChunkSize);
    while (auto chunk = stream.next())
        d.samples += chunk->samples.size();
    d.wallSec = seconds(began);
    d.cpuSec = lodra::bench::processCpuSeconds() - cpu0;
    d.peakRssKb = lodra::bench::procStatusKiB("VmHWM:");
    return d;
}

struct Cli {
    double wallSec = 0;
    double cpuSec = 0;
};

Cli decodeCli(const fs::path& file)
{
    const auto began = Clock::now();
    const double cpu0 = lodra::bench::childrenCpuSeconds();
    run("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + file.string()
        + "' -ar 16000 -ac 1 -f f32le /dev/null");
    return {seconds(began), lodra::bench::childrenCpuSeconds() - cpu0};
}

void benchDecoding(const fs::path& dir)
{
    std::printf("== decoding to 16 kHz mono float ==\n");
    const long baseline = lodra::bench::procStatusKiB("VmRSS:");
    struct Input {
        const char* label;
        fs::path file;
    };
    const Input inputs[] = {
        {"MP3 1 min", makeFile(dir, "minute.mp3", 60, "-c:a libmp3lame -b:a 128k")},
        {"MP3 1 h", makeFile(dir, "hour.mp3", 3600, "-c:a libmp3lame -b:a 128k")},
        {"M4A 1 min", makeFile(dir, "minute.m4a", 60, "-c:a aac -b:a 128k")},
        {"M4A 1 h", makeFile(dir, "hour.m4a", 3600, "-c:a aac -b:a 128k")},
    };
    std::printf("resident before decoding: %ld KiB\n", baseline);
    std::printf("%-10s %9s %9s %7s %9s %9s %7s %12s %14s\n", "file", "ours wall", "cli wall", "ratio", "ours CPU",
                "cli CPU", "ratio", "samples", "peak RSS KiB");
    // Best of three, alternating, to see through the noise of a shared machine.
    for (const auto& in : inputs) {
        Decode ours = decodeOurs(in.file);
        Cli cli = decodeCli(in.file);
        for (int round = 1; round < 3; ++round) {
            const Decode again = decodeOurs(in.file);
            ours.wallSec = std::min(ours.wallSec, again.wallSec);
            ours.cpuSec = std::min(ours.cpuSec, again.cpuSec);
            ours.peakRssKb = std::max(ours.peakRssKb, again.peakRssKb);
            const Cli cliAgain = decodeCli(in.file);
            cli.wallSec = std::min(cli.wallSec, cliAgain.wallSec);
            cli.cpuSec = std::min(cli.cpuSec, cliAgain.cpuSec);
        }
        std::printf("%-10s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f %12zu %14ld\n", in.label, ours.wallSec, cli.wallSec,
                    ours.wallSec / cli.wallSec, ours.cpuSec, cli.cpuSec, ours.cpuSec / cli.cpuSec, ours.samples,
                    ours.peakRssKb);
    }
}

// PocketSphinx as a C programmer would drive it: the same model, 20 ms
// blocks, an utterance per voice-detector span, the hypothesis at its end.
// With `keepWordless`, an utterance that has heard no word yet goes on past
// the detector's fall, as our backend does, so the two decode the same way.
double directPocketSphinx(ps_decoder_t* ps, const std::vector<int16>& pcm, bool keepWordless, std::string& text)
{
    const double cpu0 = lodra::bench::processCpuSeconds();
    ps_start_utt(ps);
    bool was = false;
    int32 score = 0;
    for (size_t i = 0; i < pcm.size(); i += 320) {
        ps_process_raw(ps, pcm.data() + i, std::min<size_t>(320, pcm.size() - i), FALSE, FALSE);
        const bool in = ps_get_in_speech(ps);
        if (was && !in) {
            const char* running = keepWordless ? ps_get_hyp(ps, &score) : "x";
            if (running && *running) {
                ps_end_utt(ps);
                if (const char* h = ps_get_hyp(ps, &score))
                    text += std::string(h) + " ";
                ps_start_utt(ps);
            }
        }
        was = in;
    }
    ps_end_utt(ps);
    if (const char* h = ps_get_hyp(ps, &score))
        text += h;
    return lodra::bench::processCpuSeconds() - cpu0;
}

ps_decoder_t* directDecoder()
{
    const fs::path model = AppleSpeechBackend::defaultModelDir();
    cmd_ln_t* args = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (model / "en-us").c_str(), "-lm",
                                 (model / "en-us.lm.bin").c_str(), "-dict", (model / "cmudict-en-us.dict").c_str(),
                                 "-logfn", "/dev/null", nullptr);
    ps_decoder_t* ps = ps_init(args);
    cmd_ln_free_r(args);
    return ps;
}

void benchRecognizer(const fs::path& dir)
{
    std::printf("\n== system recognizer (PocketSphinx, general en-US model) ==\n");
    // Sentences with pauses between them, as dictation sounds.
    const fs::path file = dir / "dictation-1min.wav";
    if (!fs::exists(file)) {
        makeFile(dir, "minute.mp3", 60, "-c:a libmp3lame -b:a 128k"); // makes sentence.wav
        run("sox '" + (dir / "sentence.wav").string() + "' -r 16000 -c 1 -b 16 '" + (dir / "pause.wav").string()
            + "' pad 0 0.8");
        std::string inputs;
        for (int i = 0; i < 12; ++i)
            inputs += "'" + (dir / "pause.wav").string() + "' ";
        run("sox " + inputs + "'" + file.string() + "' trim 0 60");
    }
    std::vector<AudioChunk> chunks;
    {
        AudioStream stream = AudioFileSource::load(file, AudioFormat::defaultChunkSize);
        while (auto c = stream.next())
            chunks.push_back(std::move(*c));
    }
    std::vector<int16> pcm;
    for (const auto& c : chunks)
        for (float v : c.samples)
            pcm.push_back(static_cast<int16>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    const double audioSec = double(pcm.size()) / 16000.0;

    // Both sides run warm: models loaded and one pass made before timing.
    AppleSpeechBackend backend;
    TranscriptionOptions finalsOnly;
    finalsOnly.partialResults = false;
    ps_decoder_t* direct = directDecoder();
    {
        std::string ignored;
        std::vector<int16> head(pcm.begin(), pcm.begin() + std::min<size_t>(pcm.size(), 10 * 16000));
        directPocketSphinx(direct, head, true, ignored);
        backend.transcribe(std::vector<AudioChunk>(chunks.begin(), chunks.begin() + 500), {});
    }
    std::vector<double> plain, sameRule, finals, partials;
    size_t plainWords = 0, sameRuleWords = 0, ourWords = 0;
    auto words = [](const std::string& text) { return size_t(std::count(text.begin(), text.end(), ' ')); };
    for (int round = 0; round < 3; ++round) {
        std::string text;
        plain.push_back(directPocketSphinx(direct, pcm, false, text));
        plainWords = words(text);
        text.clear();
        sameRule.push_back(directPocketSphinx(direct, pcm, true, text));
        sameRuleWords = words(text);
        double cpu0 = lodra::bench::processCpuSeconds();
        ourWords = backend.transcribe(chunks, finalsOnly).result.segments.size();
        finals.push_back(lodra::bench::processCpuSeconds() - cpu0);
        cpu0 = lodra::bench::processCpuSeconds();
        backend.transcribe(chunks, {});
        partials.push_back(lodra::bench::processCpuSeconds() - cpu0);
        std::printf("round %d: CPU s  direct plain %.1f | direct, our rule %.1f | ours finals %.1f | ours partials %.1f\n",
                    round + 1, plain.back(), sameRule.back(), finals.back(), partials.back());
    }
    ps_free(direct);
    const double base = lodra::bench::median(sameRule);
    std::printf("medians over %.0f s of audio (real-time factor by CPU time):\n"
                "  direct, plain utterance rule      RTF %.4f  (%zu words)\n"
                "  direct, our utterance rule        RTF %.4f  (%zu words)\n"
                "  ours, finals only                 RTF %.4f  overhead %+.1f%%  (%zu words)\n"
                "  ours, partials every 0.1 s        RTF %.4f  overhead %+.1f%%\n",
                audioSec, lodra::bench::median(plain) / audioSec, plainWords, base / audioSec, sameRuleWords,
                lodra::bench::median(finals) / audioSec, 100.0 * (lodra::bench::median(finals) - base) / base, ourWords,
                lodra::bench::median(partials) / audioSec, 100.0 * (lodra::bench::median(partials) - base) / base);
}

} // namespace

// audio_bench [decode|recognizer|all] [work folder]
int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string what = argc > 1 ? argv[1] : "all";
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path("audio-bench-data");
    fs::create_directories(dir);
    if (what == "decode" || what == "all")
        benchDecoding(dir);
    if (what == "recognizer" || what == "all")
        benchRecognizer(dir);
}
