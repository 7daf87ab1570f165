#include "Nerova/engines/whisper_window_decoder.h"

#include "Nerova/engines/text_filters.h"
#include "Nerova/engines/whisper_text.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace nerova {

namespace {
// How often a partial decode looks whether a final fell due.
constexpr std::chrono::milliseconds finalDueLookInterval{20};
} // namespace

EagerEmitBox::EagerEmitBox(Settings settings)
    : settings_(std::move(settings))
{
    if (!settings_.now)
        settings_.now = [] { return std::chrono::steady_clock::now(); };
}

void EagerEmitBox::offer(std::string_view report, int tokenCount)
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || tokenCount <= maxTokens_)
            return;
        maxTokens_ = tokenCount;
        const auto now = settings_.now();
        if (lastEmitWall_ && now - *lastEmitWall_ < minInterval)
            return;
        if (!settings_.promptText.empty()) {
            if (!report.starts_with(settings_.promptText))
                return;
            report.remove_prefix(settings_.promptText.size());
        }
        text = dropTrailingReplacement(trimWhitespace(report));
        if (settings_.simplify)
            text = simplifiedChinese(std::move(text));
        if (characterCount(text) <= settings_.minLength || text == lastText_)
            return;
        lastText_ = text;
        lastEmitWall_ = now;
    }
    if (settings_.send)
        settings_.send(TranscriptionEvent::partial(TranscriptionResult{collapseRepetitions(text), {}, settings_.locale}));
}

std::string EagerEmitBox::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    return lastText_;
}

TranscriptionError whisperWatchdogError(std::chrono::milliseconds limit)
{
    char seconds[32];
    if (limit.count() % 1000 == 0)
        std::snprintf(seconds, sizeof seconds, "%lld", static_cast<long long>(limit.count() / 1000));
    else
        std::snprintf(seconds, sizeof seconds, "%.3g", static_cast<double>(limit.count()) / 1000.0);
    return TranscriptionError::backend(ErrorReason::decodeWatchdog,
                                       std::string("decode watchdog: no result after ") + seconds + " s", {seconds});
}

WhisperWindowDecoder::WhisperWindowDecoder(WhisperSession& session, WhisperWindowSettings settings)
    : session_(session)
    , settings_(std::move(settings))
{
}

DecodeResult WhisperWindowDecoder::decode(const DecodeRequest& request, std::stop_token stop)
{
    WhisperDecodeOptions options;
    options.language = settings_.language;
    options.temperatureFallbacks = 2;
    options.withoutTimestamps = true;
    options.threads = settings_.tuning.threads;
    options.promptTokens = settings_.prompt.tokens;

    EagerEmitBox box({settings_.prompt.text, characterCount(request.lastEmittedPartial), settings_.simplify,
                      settings_.language, settings_.send, {}});
    const auto started = std::chrono::steady_clock::now();
    WhisperRunControl control;
    control.stop = stop;
    if (settings_.tuning.watchdog)
        control.deadline = started + *settings_.tuning.watchdog;
    // whisper.cpp's running text leaves the prompt out; the box expects it in
    // front, as the texts of a decode primed with it read.
    control.onProgress = [&](std::string_view text, int tokenCount) {
        box.offer(settings_.prompt.text + std::string(text), tokenCount);
    };
    // A partial decode gives way to a final that fell due. whisper.cpp asks
    // at every computation step; the stream is looked at every few
    // milliseconds.
    std::atomic<std::int64_t> nextLook{0};
    if (request.finalDue) {
        control.giveWay = [&] {
            using std::chrono::nanoseconds;
            const std::int64_t now =
                std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
            std::int64_t next = nextLook.load();
            if (now < next || !nextLook.compare_exchange_strong(next, now + nanoseconds(finalDueLookInterval).count()))
                return false;
            return request.finalDue();
        };
    }

    if (settings_.tuning.onWindowDecodeStart)
        settings_.tuning.onWindowDecodeStart(request.purpose == DecodePurpose::partial);
    WhisperSession::Result result;
    try {
        result = session_.run(request.samples, options, control);
    } catch (...) {
        box.close();
        throw;
    }
    const std::string eager = box.close();
    switch (result.end) {
    case WhisperSession::End::cancelled:
        throw DecodeCancelled();
    case WhisperSession::End::deadlinePassed:
        throw whisperWatchdogError(*settings_.tuning.watchdog);
    case WhisperSession::End::gaveWay: {
        DecodeResult out;
        out.gaveWay = true;
        if (!eager.empty())
            out.eagerLastText = eager;
        return out;
    }
    case WhisperSession::End::finished:
        break;
    }
    DecodeResult out;
    out.text = joinTrimmed(result.texts);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!eager.empty())
        out.eagerLastText = eager;
    if (settings_.tuning.onWindowDecoded)
        settings_.tuning.onWindowDecoded({*out.seconds, request.purpose == DecodePurpose::partial,
                                          static_cast<double>(request.samples.size()) / AudioFormat::sampleRate});
    return out;
}

} // namespace nerova
