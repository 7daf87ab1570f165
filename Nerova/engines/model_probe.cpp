#include "Nerova/engines/model_probe.h"

#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/speaker_diarizer.h"
#include "Nerova/engines/text_punctuator.h"
#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_model.h"
#include "Nerova/engines/whisper_session.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <utility>
#include <tuple>
#include <iostream>
#include <cstdint>
#include <exception>
#include <numbers>

namespace nerova {

namespace fs = std::filesystem;

std::vector<float> probeAudio(double seconds)
{
    constexpr double rate = 16000;
    const auto count = static_cast<size_t>(std::max(0.0, seconds) * rate);
    std::vector<float> samples(count);
    uint32_t noise = 0x2545F491U; // xorshift: the same faint noise every time
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 4 * t);
        double voice = 0;
        for (int h = 1; h <= 5; ++h)
            voice += std::sin(2 * std::numbers::pi * 140 * h * t) / h;
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double hiss = (static_cast<double>(noise) / 4294967295.0 - 0.5) * 0.01;
        samples[i] = static_cast<float>(0.2 * envelope * voice + hiss);
    }
    return samples;
}

std::vector<float> probeVoices()
{
    constexpr double rate = 16000;
    // (start, end, low voice) in seconds.
    constexpr std::array<std::tuple<double, double, bool>, 3> turns{
        {{0.0, 5.0, true}, {5.6, 10.6, false}, {11.2, 16.0, true}}};
    std::vector<float> samples(static_cast<size_t>(16.0 * rate));
    uint32_t noise = 0x2545F491U;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double voice = 0;
        for (const auto& [start, end, low] : turns) {
            if (t < start || t >= end)
                continue;
            const double envelope = 0.6 - 0.4 * std::cos(2 * std::numbers::pi * 4 * (t - start));
            if (low) {
                const double pitch = 130 * t + 4 * std::sin(2 * std::numbers::pi * 5 * t); // a wavering tone
                for (int h = 1; h <= 5; ++h)
                    voice += std::sin(2 * std::numbers::pi * pitch * h) / h;
                voice *= 0.2 * envelope;
            } else {
                voice = 0.3 * envelope * std::sin(2 * std::numbers::pi * 2500 * t);
            }
        }
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        samples[i] = static_cast<float>(voice + (static_cast<double>(noise) / 4294967295.0 - 0.5) * 0.002);
    }
    return samples;
}

namespace {

[[noreturn]] void noResult(const std::string& what)
{
    throw TranscriptionError::backend(ErrorReason::modelTrialNoResult, what);
}

// sherpa-onnx catches ONNX Runtime's errors inside some decodes itself,
// writes them to standard error and hands back an empty result. The trial
// process keeps what the library writes while a model runs, passes it on
// unchanged, and fails the trial when the library says it gave up.
class LibraryErrors {
public:
    LibraryErrors()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        capture_ = std::tmpfile();
        if (saved_ >= 0 && capture_)
            ::dup2(::fileno(capture_), STDERR_FILENO);
    }
    ~LibraryErrors() { restore(); }
    LibraryErrors(const LibraryErrors&) = delete;
    LibraryErrors& operator=(const LibraryErrors&) = delete;

    // Ends the capture; throws modelTrialDecodeFailed with the library's
    // words when it caught an error.
    void check()
    {
        const std::string text = restore();
        const size_t caught = text.find("Caught exception:");
        if (caught == std::string::npos)
            return;
        std::string detail = text.substr(caught + 17);
        detail = detail.substr(0, detail.find("Return an empty result"));
        const auto first = detail.find_first_not_of(" \n");
        const auto last = detail.find_last_not_of(" \n");
        throw TranscriptionError::backend(ErrorReason::modelTrialDecodeFailed,
                                          first == std::string::npos ? std::string("the library gave up")
                                                                     : detail.substr(first, last - first + 1));
    }

private:
    std::string restore()
    {
        std::string text;
        if (saved_ < 0)
            return text;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(std::exchange(saved_, -1));
        if (capture_) {
            std::rewind(capture_);
            char block[4096];
            for (size_t n; (n = std::fread(block, 1, sizeof block, capture_)) > 0;)
                text.append(block, n);
            std::fclose(std::exchange(capture_, nullptr));
            std::fwrite(text.data(), 1, text.size(), stderr); // passed on as it came
            std::fflush(stderr);
        }
        return text;
    }

    int saved_ = -1;
    std::FILE* capture_ = nullptr;
};

void probeRecognizer(const fs::path& folder)
{
    const std::vector<float> audio = probeAudio(probeRecognizerSeconds);
    if (auto kind = detectSherpaKind(folder)) {
        RecognizerProvider provider(folder, *kind, std::nullopt, std::nullopt);
        auto recognizer = provider.recognizer();
        // Qwen3-ASR told the language starts its answer with text, and never
        // with its end: a sound model gives at least one token.
        std::vector<std::pair<std::string, std::string>> options;
        if (*kind == SherpaOnnxKind::qwen3ASR)
            options.emplace_back("language", "English");
        RecognizerOutput output;
        LibraryErrors libraryErrors;
        try {
            output = recognizer->decodeOutput(audio, options);
        } catch (const Error& e) {
            throw TranscriptionError::backend(ErrorReason::modelTrialDecodeFailed, e.detail());
        }
        libraryErrors.check();
        // SenseVoice's tags (decodeOutput() already refuses a result
        // without them), and Qwen3-ASR's first token.
        if (*kind == SherpaOnnxKind::senseVoice && output.lang.empty())
            noResult("SenseVoice gave no language tag");
        if (*kind == SherpaOnnxKind::qwen3ASR && output.tokens < 1)
            noResult("Qwen3-ASR gave no token");
        return;
    }
    auto model = WhisperModel::load(findWhisperModelFile(folder));
    WhisperSession session(model);
    WhisperDecodeOptions options;
    options.language = "en";
    options.temperatureFallbacks = 0;
    // The whole pipeline runs, sized to the audio rather than a 30-second
    // window, on few threads: the trial shares the machine with
    // the running application.
    options.audioContext = std::min(1500, static_cast<int>(std::ceil(static_cast<double>(audio.size()) / 16000 * 50)));
    options.threads = 2;
    try {
        session.run(audio, options, {});
    } catch (const WhisperRuntimeError& e) {
        throw TranscriptionError::backend(ErrorReason::whisperDecodeFailed, std::to_string(e.status()));
    }
}

void probePunctuation(const fs::path& model)
{
    // More than the model's segment of 20 tokens, Chinese and English mixed.
    const std::string text = "\u4f60\u597d\u4e16\u754c hello world \u4eca\u5929\u5929\u6c14\u5f88\u597d"
                             "\u6211\u4eec\u4e00\u8d77\u53bb\u516c\u56ed\u6563\u6b65 thank you very much "
                             "\u8fd9\u4e2a\u5b63\u5ea6\u7684\u6570\u636e\u770b\u8d77\u6765\u4e0d\u9519"
                             " see you tomorrow \u518d\u89c1";
    TextPunctuator punctuator(model, 1);
    LibraryErrors libraryErrors;
    const std::string result = punctuator.punctuateOrThrow(text);
    libraryErrors.check();
    // The library ends what it returns with a full stop or a question mark.
    for (const char* end : {"\u3002", "\uff1f", ".", "?"})
        if (result.ends_with(end))
            return;
    noResult("the punctuation model returned no sentence end");
}

void probeDiarization(const fs::path& segmentation, const fs::path& embedding)
{
    const std::vector<float> voices = probeVoices();
    SpeakerDiarizer diarizer(segmentation, embedding, 1, std::nullopt, 0.5F);
    LibraryErrors libraryErrors;
    try {
        diarizer.diarize(voices);
    } catch (const Error& e) {
        throw TranscriptionError::backend(ErrorReason::modelTrialDecodeFailed, e.detail());
    }
    libraryErrors.check();
    // The embedding model on each voice by itself: the diarization only runs
    // it where the segmentation found speech.
    const auto stretch = [&](double from, double to) {
        return std::vector<float>(voices.begin() + static_cast<std::ptrdiff_t>(from * 16000),
                                  voices.begin() + static_cast<std::ptrdiff_t>(to * 16000));
    };
    std::vector<std::vector<float>> prints;
    try {
        prints = SpeakerDiarizer::embeddings(embedding, {stretch(0.0, 5.0), stretch(5.6, 10.6)});
    } catch (const TranscriptionError& e) {
        if (e.reason() != ErrorReason::diarizerFailed)
            throw;
        throw TranscriptionError::backend(ErrorReason::modelTrialDecodeFailed, e.detail());
    }
    double dot = 0, a2 = 0, b2 = 0;
    for (size_t i = 0; i < prints[0].size() && i < prints[1].size(); ++i) {
        if (!std::isfinite(prints[0][i]) || !std::isfinite(prints[1][i]))
            noResult("the speaker-embedding model gave a voiceprint that is not a number");
        dot += static_cast<double>(prints[0][i]) * prints[1][i];
        a2 += static_cast<double>(prints[0][i]) * prints[0][i];
        b2 += static_cast<double>(prints[1][i]) * prints[1][i];
    }
    if (a2 <= 0 || b2 <= 0)
        noResult("the speaker-embedding model gave an empty voiceprint");
    // A model that gives every voice the same print can never tell speakers apart.
    if (dot / std::sqrt(a2 * b2) > 0.999)
        noResult("the speaker-embedding model gave two different voices the same voiceprint");
}

} // namespace

void probeModel(ProbeKind kind, const std::vector<fs::path>& paths)
{
    switch (kind) {
    case ProbeKind::recognizer:
        probeRecognizer(paths.at(0));
        return;
    case ProbeKind::punctuation:
        probePunctuation(paths.at(0));
        return;
    case ProbeKind::diarization:
        probeDiarization(paths.at(0), paths.at(1));
        return;
    }
}

int runModelProbe(const std::vector<std::string>& args, std::ostream& out)
{
    const auto kind = args.empty() ? std::nullopt : probeKindFromName(args.front());
    if (!kind || args.size() != 1 + probePathCount(*kind)) {
        std::cerr << "usage: --probe-model recognizer|punctuation|diarization PATH...\n";
        return probe_status::usage;
    }
    std::vector<fs::path> paths(args.begin() + 1, args.end());
    try {
        probeModel(*kind, paths);
    } catch (...) {
        out << probeRefusalLine(errorInfo(std::current_exception())) << '\n';
        out.flush();
        return probe_status::refused;
    }
    out.flush();
    return probe_status::ok;
}

} // namespace nerova
