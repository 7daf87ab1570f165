#pragma once
// The values exchanged between a recognition backend and its callers.
#include "Nerova/core/error.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace nerova {

// One block of mono 32-bit float audio.
struct AudioChunk {
    std::vector<float> samples;
    double sampleRate = 16000.0;

    [[nodiscard]] double duration() const
    {
        return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0;
    }
    bool operator==(const AudioChunk&) const = default;
};

// The package's working format: 16 kHz, mono, 32-bit float.
namespace AudioFormat {
inline constexpr double sampleRate = 16000.0;
inline constexpr int channelCount = 1;
// Samples per chunk when a file is read for the facade (20 ms).
inline constexpr int defaultChunkSize = 320;
} // namespace AudioFormat

struct TranscriptionOptions {
    std::string locale = "en-US"; // BCP-47 style identifier, e.g. "zh-CN"
    bool requireOnDevice = true;
    bool partialResults = true;
    bool smartPunctuation = true;
};

struct TranscriptionSegment {
    int id = 0;
    std::string text;
    double start = 0; // seconds from the first sample of the stream
    double end = 0;
    float confidence = 1.0f;

    bool operator==(const TranscriptionSegment&) const = default;
};

struct TranscriptionResult {
    std::string text;
    std::vector<TranscriptionSegment> segments;
    std::optional<std::string> locale;

    bool operator==(const TranscriptionResult&) const = default;
};

struct TranscriptionEvent {
    enum class Kind { partial, final };
    Kind kind = Kind::partial;
    TranscriptionResult result;

    static TranscriptionEvent partial(TranscriptionResult r) { return {Kind::partial, std::move(r)}; }
    static TranscriptionEvent final(TranscriptionResult r) { return {Kind::final, std::move(r)}; }
    [[nodiscard]] bool isFinal() const { return kind == Kind::final; }
    bool operator==(const TranscriptionEvent&) const = default;
};

// The package's error: a kind (backend, notAuthorized, unavailable) and,
// beside it, the reason, arguments and detail every package error carries.
class TranscriptionError : public Error {
public:
    enum class Kind { backend, notAuthorized, unavailable };

    static TranscriptionError backend(ErrorReason reason, std::string detail = {}, std::vector<std::string> args = {})
    {
        return {Kind::backend, ErrorInfo{reason, std::move(args), std::move(detail)}};
    }
    static TranscriptionError notAuthorized() { return {Kind::notAuthorized, ErrorInfo{ErrorReason::notAuthorized, {}, {}}}; }
    static TranscriptionError unavailable() { return {Kind::unavailable, ErrorInfo{ErrorReason::unavailable, {}, {}}}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }

    bool operator==(const TranscriptionError& other) const
    {
        return kind_ == other.kind_ && info() == other.info();
    }

private:
    TranscriptionError(Kind kind, ErrorInfo info)
        : Error(std::move(info))
        , kind_(kind)
    {
    }
    Kind kind_;
};

} // namespace nerova
