#include "Lodra/files/file_job_pipeline.h"

#include "Lodra/core/recognized_text.h"
#include "Lodra/records/elapsed_time.h"
#include "Nerova/core/cancellable_sleep.h"
#include "Nerova/core/log.h"
#include "Nerova/engines/native_engines.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace lodra {

namespace {

using nerova::AudioChunk;

double progressAt(double end, double duration)
{
    return std::min(end / duration * 100.0, 99.0);
}

} // namespace

void FileReadReport::fail(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

std::optional<nerova::ErrorInfo> FileReadReport::failure() const
{
    std::lock_guard lock(mutex_);
    if (!failure_)
        return std::nullopt;
    return nerova::errorInfo(failure_);
}

nerova::AudioStream pacedFileAudio(const std::filesystem::path& file, int chunkSize, std::chrono::milliseconds pause,
                                   std::shared_ptr<FileReadReport> report)
{
    return nerova::spawnStream<AudioChunk>([file, chunkSize, pause,
                                            report = std::move(report)](const nerova::Sender<AudioChunk>& out) {
        const std::stop_token stop = out.stopToken();
        try {
            nerova::AudioStream source = nerova::nativeEngines().loadAudioFile(file, chunkSize);
            // Chunk n goes out no earlier than n pauses after the first: the
            // pace holds on a busy machine, where each sleep overruns a little
            // and sleeping a full pause after every chunk would add up.
            auto due = std::chrono::steady_clock::now();
            while (auto chunk = source.next(stop)) {
                // Never more than a few chunks ahead of the engine, however
                // fast it is fed.
                const std::size_t samples = chunk->samples.size();
                if (!out.send(std::move(*chunk), feedReadAhead))
                    return;
                if (report)
                    report->addSamples(samples);
                due += pause;
                const auto wait = due - std::chrono::steady_clock::now();
                if (wait > std::chrono::steady_clock::duration::zero() && !nerova::cancellableSleep(stop, wait))
                    return;
                if (stop.stop_requested())
                    return;
            }
        } catch (const std::exception& e) {
            // The engine sees the audio end here; the job learns why from
            // the report.
            nerova::logWarning(std::string("[filejob] cannot read the file: ") + e.what());
            if (report)
                report->fail(std::current_exception());
        }
    });
}

std::optional<DiarizedAudio> diarizeFile(const std::filesystem::path& file, double duration,
                                         nerova::SpeakerDiarizer* diarizer, std::stop_token stop,
                                         std::size_t sampleLimit)
{
    if (diarizer == nullptr)
        return std::nullopt;
    const double declaredSamples = duration * nerova::AudioFormat::sampleRate;
    if (declaredSamples > static_cast<double>(sampleLimit)) {
        nerova::logInfo("[filejob] diarize-first skipped: longer than 3 hours");
        return std::nullopt;
    }
    auto samples = std::make_shared<std::vector<float>>();
    // One allocation when the container tells the length (decoders may
    // deliver a little more than it says).
    if (declaredSamples > 0)
        samples->reserve(std::min<std::size_t>(static_cast<std::size_t>(declaredSamples) + diarizationReadChunk,
                                               sampleLimit + 1));
    try {
        nerova::AudioStream audio = nerova::nativeEngines().loadAudioFile(file, diarizationReadChunk);
        while (auto chunk = audio.next(stop)) {
            samples->insert(samples->end(), chunk->samples.begin(), chunk->samples.end());
            if (samples->size() > sampleLimit) {
                nerova::logInfo("[filejob] diarize-first skipped: longer than 3 hours");
                return std::nullopt;
            }
        }
    } catch (const std::exception& e) {
        nerova::logWarning(std::string("[filejob] diarize-first: cannot read the file: ") + e.what());
        return std::nullopt;
    }
    if (stop.stop_requested())
        return std::nullopt;
    std::optional<std::vector<nerova::SpeakerDiarizer::Turn>> turns;
    try {
        turns = separateSpeakers(*diarizer, samples, stop);
    } catch (const std::exception& e) {
        // The job goes on without speakers.
        nerova::logWarning(std::string("[filejob] diarize-first failed: ") + e.what());
        return std::nullopt;
    }
    if (!turns)
        return std::nullopt;
    return DiarizedAudio{std::move(samples), std::move(*turns)};
}

Segments transcribeDiarizedTurns(const std::vector<float>& samples,
                                 const std::vector<nerova::SpeakerDiarizer::Turn>& turns, const EngineFactory& engines,
                                 const nerova::TranscriptionOptions& options, double duration, std::stop_token stop,
                                 const ProgressFn& progress, std::optional<nerova::ErrorInfo>* error)
{
    Segments segments;
    for (const auto& turn : turns) {
        if (stop.stop_requested())
            break;
        const auto range = turnSampleRange(turn, samples.size());
        if (!range)
            continue;
        AudioChunk chunk;
        chunk.sampleRate = nerova::AudioFormat::sampleRate;
        chunk.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(range->first),
                             samples.begin() + static_cast<std::ptrdiff_t>(range->second));
        std::vector<AudioChunk> one;
        one.push_back(std::move(chunk));
        QStringList finals;
        try {
            nerova::EventStream events = engines()->transcribe(nerova::streamOf(std::move(one)), options);
            while (auto event = events.next(stop)) {
                if (event->isFinal())
                    finals.append(QString::fromStdString(event->result.text));
            }
        } catch (const std::exception& e) {
            nerova::logWarning(std::string("[filejob] turn dropped: ") + e.what());
            if (error && !*error)
                *error = nerova::errorInfo(std::current_exception());
            continue;
        }
        const QString text = joinRecognizedTexts(finals);
        if (text.isEmpty())
            continue;
        segments.append({elapsedLabel(turn.start), turn.speaker, text});
        if (duration > 0 && progress)
            progress(progressAt(turn.end, duration));
    }
    return segments;
}

std::optional<Segments> transcribeStreaming(const FileJobPlan& plan, double duration, std::stop_token stop,
                                            const ProgressFn& progress, const std::shared_ptr<FileReadReport>& report,
                                            nerova::ErrorInfo* engineError)
{
    Segments segments;
    try {
        nerova::EventStream events =
            plan.engine->transcribe(pacedFileAudio(plan.file, streamingChunk, plan.feedPause, report), plan.options);
        while (auto event = events.next(stop)) {
            if (!event->isFinal() || event->result.text.empty())
                continue;
            double start = 0;
            double end = 0;
            if (!event->result.segments.empty()) {
                start = event->result.segments.front().start;
                end = event->result.segments.front().end;
            }
            segments.append({elapsedLabel(start), std::nullopt, QString::fromStdString(event->result.text)});
            if (duration > 0 && end > 0 && progress)
                progress(progressAt(end, duration));
        }
    } catch (const std::exception& e) {
        nerova::logError(std::string("[filejob] engine error: ") + e.what());
        if (engineError)
            *engineError = nerova::errorInfo(std::current_exception());
        return std::nullopt;
    }
    return segments;
}

double fileRecordSeconds(double decoded, std::optional<double> declared)
{
    if (!declared || !std::isfinite(*declared) || *declared <= 0)
        return decoded;
    const double slack = std::max(0.5, 0.02 * *declared);
    return std::abs(*declared - decoded) <= slack ? *declared : decoded;
}

FileJobOutcome runFileJobWork(const FileJobPlan& plan, std::stop_token stop, const ProgressFn& progress)
{
    FileJobOutcome outcome;
    // What the container claims: a guide for progress and for skipping a
    // file too long to diarize, never the record's length.
    const double declared = nerova::nativeEngines().audioFileDuration(plan.file).value_or(0.0);

    std::optional<Segments> segments;
    if (plan.diarization) {
        std::shared_ptr<nerova::SpeakerDiarizer> diarizer;
        if (plan.diarizers)
            diarizer = plan.diarizers->diarizer(plan.diarizerModels);
        if (auto diarized = diarizeFile(plan.file, declared, diarizer.get(), stop)) {
            std::set<int> speakers;
            for (const auto& turn : diarized->turns)
                speakers.insert(turn.speaker);
            nerova::logInfo("[filejob] diarize-first: " + std::to_string(diarized->turns.size()) + " turns, "
                            + std::to_string(speakers.size()) + " speakers");
            // The whole file was read, to its end, before the diarizer ran.
            outcome.duration = static_cast<double>(diarized->samples->size()) / nerova::AudioFormat::sampleRate;
            // One engine serves every turn, one after another.
            const EngineFactory engines = [engine = plan.engine] { return engine; };
            std::optional<nerova::ErrorInfo> turnError;
            segments = transcribeDiarizedTurns(*diarized->samples, diarized->turns, engines, plan.options, declared,
                                               stop, progress, &turnError);
            // Every turn the engine failed on: the job failed, and says why.
            if (segments->isEmpty() && turnError) {
                outcome.kind = FileJobOutcome::Kind::engineFailed;
                outcome.failure = std::move(*turnError);
                return outcome;
            }
        }
    }
    if (!segments && !stop.stop_requested()) {
        const auto read = std::make_shared<FileReadReport>();
        segments = transcribeStreaming(plan, declared, stop, progress, read, &outcome.failure);
        outcome.duration = static_cast<double>(read->samples()) / nerova::AudioFormat::sampleRate;
        if (stop.stop_requested()) {
            outcome.kind = FileJobOutcome::Kind::cancelled;
            return outcome;
        }
        // A file that could not be read to its end fails as such, whatever
        // the engine made of the part before: the text would pass for the
        // whole file's.
        if (auto failure = read->failure()) {
            outcome.kind = FileJobOutcome::Kind::fileFailed;
            outcome.failure = std::move(*failure);
            return outcome;
        }
        if (!segments) {
            outcome.kind = FileJobOutcome::Kind::engineFailed;
            return outcome;
        }
    }
    if (stop.stop_requested()) {
        outcome.kind = FileJobOutcome::Kind::cancelled;
        return outcome;
    }
    // The length the player of the source will show, unless the file's
    // audio says otherwise.
    outcome.duration = fileRecordSeconds(outcome.duration, nerova::nativeEngines().mediaFileLength(plan.file));
    outcome.segments = std::move(*segments);
    return outcome;
}

} // namespace lodra
