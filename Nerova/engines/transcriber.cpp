#include "Nerova/engines/transcriber.h"

#include "Nerova/engines/apple_speech_backend.h"
#include "Nerova/engines/audio_file_source.h"

namespace nerova {

Transcriber::Transcriber(TranscriptionOptions options, std::shared_ptr<TranscriptionEngine> engine)
    : engine_(engine ? std::move(engine) : std::make_shared<AppleSpeechBackend>())
    , options_(std::move(options))
{
}

TranscriptionOutcome Transcriber::transcribe(const std::filesystem::path& file, std::stop_token stop) const
{
    // The decoded audio flows into the engine as it is decoded: a long file
    // is never held in memory whole.
    AudioStream audio = AudioFileSource::load(file, AudioFormat::defaultChunkSize);
    EventStream events = engine_->transcribe(std::move(audio), options_);
    ResultCollector collector;
    while (auto event = events.next(stop))
        collector.add(*event);
    return {collector.result(), stop.stop_requested()};
}

TranscriptionOutcome Transcriber::transcribe(std::vector<AudioChunk> chunks, std::stop_token stop) const
{
    return engine_->transcribe(std::move(chunks), options_, std::move(stop));
}

EventStream Transcriber::transcribe(AudioStream audio) const
{
    return engine_->transcribe(std::move(audio), options_);
}

} // namespace nerova
