#include "Nerova/engines/transcription_engine.h"

#include "Nerova/core/utf8.h"

#include <cmath>

namespace nerova {

void joinTranscript(std::string& text, const std::string& piece)
{
    if (piece.empty())
        return;
    if (!text.empty() && !utf8::isCJK(utf8::lastCodePoint(text)) && !utf8::isCJK(utf8::firstCodePoint(piece)))
        text += ' ';
    text += piece;
}

void ResultCollector::add(const TranscriptionEvent& event)
{
    sawEvent_ = true;
    locale_ = event.result.locale;
    if (!event.isFinal()) {
        pendingPartial_ = event.result;
        return;
    }
    pendingPartial_.reset();
    joinTranscript(settled_.text, event.result.text);
    for (auto segment : event.result.segments) {
        segment.id = static_cast<int>(settled_.segments.size());
        settled_.segments.push_back(std::move(segment));
    }
}

TranscriptionResult ResultCollector::result() const
{
    TranscriptionResult out = settled_;
    if (pendingPartial_) {
        joinTranscript(out.text, pendingPartial_->text);
        for (auto segment : pendingPartial_->segments) {
            segment.id = static_cast<int>(out.segments.size());
            out.segments.push_back(std::move(segment));
        }
    }
    out.locale = sawEvent_ ? locale_ : std::nullopt;
    return out;
}

TranscriptionOutcome TranscriptionEngine::transcribe(std::vector<AudioChunk> chunks,
                                                     const TranscriptionOptions& options, std::stop_token stop)
{
    EventStream events = transcribe(streamOf(std::move(chunks)), options);
    ResultCollector collector;
    while (auto event = events.next(stop))
        collector.add(*event);
    return {collector.result(), stop.stop_requested()};
}

std::optional<AudioChunk> nextChunk(AudioStream& audio, std::stop_token stop)
{
    auto chunk = audio.next(stop);
    if (chunk && std::abs(chunk->sampleRate - AudioFormat::sampleRate) > 0.5) {
        const std::string rate = std::to_string(std::lround(chunk->sampleRate));
        throw TranscriptionError::backend(ErrorReason::unsupportedSampleRate,
                                          "audio at " + rate + " Hz; the engines take 16000 Hz mono", {rate});
    }
    return chunk;
}

} // namespace nerova
