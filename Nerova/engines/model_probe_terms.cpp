// What the application reads and writes of a model's trial run without
// running one: the kinds' names and the refusal line. Part of libnerova.so;
// the trials themselves run in the engines' module (model_probe.cpp).
#include "Nerova/engines/model_probe.h"

#include "Nerova/core/json_parse.h"

#include <nlohmann/json.hpp>

namespace nerova {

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

} // namespace nerova
