#include "Nerova/engines/model_probe.h"

#include "Nerova/core/json_parse.h"
#include "Nerova/engines/sherpa_recognizer.h"
#include "Nerova/engines/speaker_diarizer.h"
#include "Nerova/engines/text_punctuator.h"
#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_model.h"
#include "Nerova/engines/whisper_session.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <cstdint>
#include <exception>
#include <numbers>

namespace nerova {

namespace fs = std::filesystem;

std::string_view probeKindName(ProbeKind kind)
{
    switch (kind) {
    case ProbeKind::recognizer: return "recognizer";
    case ProbeKind::punctuation: return "punctuation";
    case ProbeKind::diarization: return "diarization";
    }
    return {};
}

std::optional<ProbeKind> probeKindFromName(std::string_view name)
{
    for (ProbeKind kind : {ProbeKind::recognizer, ProbeKind::punctuation, ProbeKind::diarization}) {
        if (probeKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

size_t probePathCount(ProbeKind kind) { return kind == ProbeKind::diarization ? 2 : 1; }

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

namespace {

void probeRecognizer(const fs::path& folder, const std::vector<float>& audio)
{
    if (auto kind = detectSherpaKind(folder)) {
        RecognizerProvider provider(folder, *kind, std::nullopt, std::nullopt);
        auto recognizer = provider.recognizer();
        try {
            recognizer->decodeOrThrow(audio);
        } catch (const std::exception& e) {
            throw TranscriptionError::backend(ErrorReason::modelTrialDecodeFailed, e.what());
        }
        return;
    }
    auto model = WhisperModel::load(findWhisperModelFile(folder));
    WhisperSession session(model);
    WhisperDecodeOptions options;
    options.language = "en";
    options.temperatureFallbacks = 0;
    // The whole pipeline runs, sized to the second of audio rather than a
    // 30-second window, on few threads: the trial shares the machine with
    // the running application.
    options.audioContext = static_cast<int>(std::ceil(static_cast<double>(audio.size()) / 16000 * 50));
    options.threads = 2;
    try {
        session.run(audio, options, {});
    } catch (const WhisperRuntimeError& e) {
        throw TranscriptionError::backend(ErrorReason::whisperDecodeFailed, std::to_string(e.status()));
    }
}

} // namespace

void probeModel(ProbeKind kind, const std::vector<fs::path>& paths)
{
    const std::vector<float> audio = probeAudio();
    switch (kind) {
    case ProbeKind::recognizer:
        probeRecognizer(paths.at(0), audio);
        return;
    case ProbeKind::punctuation: {
        TextPunctuator punctuator(paths.at(0), 1);
        punctuator.punctuate("\u4f60\u597d\u4e16\u754c hello world"); // mixed Chinese and Latin sample input
        return;
    }
    case ProbeKind::diarization: {
        SpeakerDiarizer diarizer(paths.at(0), paths.at(1), 1, std::nullopt, 0.5F);
        diarizer.diarize(audio);
        return;
    }
    }
}

std::string probeRefusalLine(const ErrorInfo& error)
{
    nlohmann::json line = {{"reason", std::string(reasonName(error.reason))}, {"args", error.args}, {"detail", error.detail}};
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ErrorInfo> parseProbeRefusal(const std::string& line)
{
    const auto json = parseJson(line);
    if (!json.is_object() || !json.contains("reason") || !json["reason"].is_string())
        return std::nullopt;
    ErrorInfo info;
    info.reason = reasonFromName(json["reason"].get<std::string>()).value_or(ErrorReason::unknown);
    if (json.contains("args") && json["args"].is_array()) {
        for (const auto& arg : json["args"]) {
            if (arg.is_string())
                info.args.push_back(arg.get<std::string>());
        }
    }
    if (json.contains("detail") && json["detail"].is_string())
        info.detail = json["detail"].get<std::string>();
    return info;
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
