#pragma once
// The work of one file job, off the main thread: the file's declared length
// (for progress only), the speaker-separated route (decode the whole file, diarize,
// transcribe turn by turn) when it is asked for and works out, else the
// streaming route (the file paced into the engine at one second of audio per
// 50 ms, or as fast as an engine that takes its audio unpaced reads it).
// Progress goes out through a callback; the result comes back as the
// collected segments. Nothing here touches application state.
#include "Lodra/records/transcript_record.h"
#include "Lodra/recognition/speaker_separation.h"
#include "Lodra/core/ui_language.h"
#include "Nerova/core/error.h"
#include "Nerova/engines/transcription_engine.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace lodra {

// Samples per chunk when the file is read for diarization (10 s).
inline constexpr int diarizationReadChunk = 160'000;
// Samples per chunk handed to the engine on the streaming route (1 s).
inline constexpr int streamingChunk = 16'000;
// The pause after each streamed chunk, for engines that want a live-like
// pace (those that take their audio unpaced get it as fast as they read it).
inline constexpr std::chrono::milliseconds feedPause{50};
// Chunks the feeder may send ahead of the engine.
inline constexpr std::size_t feedReadAhead = 8;

using Segments = QList<TranscriptRecord::Segment>;
using EngineFactory = std::function<std::shared_ptr<nerova::TranscriptionEngine>()>;
// Called with a percentage (0–99) whenever a segment moves the job on. Any thread.
using ProgressFn = std::function<void(double percent)>;

struct FileJobPlan {
    std::filesystem::path file;
    std::shared_ptr<nerova::TranscriptionEngine> engine;
    nerova::TranscriptionOptions options;
    // Speaker separation: on, the factory that keeps the diarizer, and the
    // installed model files (none while they are missing).
    bool diarization = false;
    std::shared_ptr<DiarizerFactory> diarizers;
    std::optional<DiarizerModelFiles> diarizerModels;
    std::chrono::milliseconds feedPause = lodra::feedPause;
};

struct FileJobOutcome {
    enum class Kind {
        finished, // `segments` holds what was recognized, possibly nothing
        fileFailed, // the file could not be read to its end: `failure` says why
        engineFailed, // the engine's stream failed: `failure` says why
        cancelled,
    };
    Kind kind = Kind::finished;
    Segments segments;
    // The file's length in seconds (fileRecordSeconds).
    double duration = 0;
    nerova::ErrorInfo failure;
};

// What reading a file for the engine came to, filled in as it is read; shared
// between the reading thread and the job. Any thread.
class FileReadReport {
public:
    void addSamples(std::size_t count) { samples_ += count; }
    void fail(std::exception_ptr error);
    [[nodiscard]] std::size_t samples() const { return samples_; }
    // The failure that ended the reading early, if one did.
    [[nodiscard]] std::optional<nerova::ErrorInfo> failure() const;

private:
    std::atomic<std::size_t> samples_{0};
    mutable std::mutex mutex_;
    std::exception_ptr failure_;
};

// The length a file's record keeps, from the seconds of audio decoded from
// it and the length its container declares (what players show): the
// declared one when the audio bears it out, within the slack that lets the
// decoder call a file whole (half a second, or 2 % of a long file: encoder
// padding, a video's last frame); otherwise (a header that claims what the
// audio does not hold) the decoded one.
double fileRecordSeconds(double decoded, std::optional<double> declared);

// The whole job. Blocks the calling thread until it is done or `stop` ends it.
FileJobOutcome runFileJobWork(const FileJobPlan& plan, std::stop_token stop, const ProgressFn& progress);

// The file's audio paced for the engine: chunks of `chunkSize` samples, each
// followed by `pause`, never more than feedReadAhead of them waiting for the
// engine. A file that cannot be read, or stops being readable, just ends the
// stream (the log says why, and so does `report` when given, which also counts
// the samples handed on). Stops when the reader goes.
nerova::AudioStream pacedFileAudio(const std::filesystem::path& file, int chunkSize, std::chrono::milliseconds pause,
                                   std::shared_ptr<FileReadReport> report = nullptr);

struct DiarizedAudio {
    std::shared_ptr<const std::vector<float>> samples;
    std::vector<nerova::SpeakerDiarizer::Turn> turns; // merged and renumbered
};

// The speaker-separated route's first half: none when there is no diarizer,
// the file is longer than the sample limit (by its declared `duration` or
// while it is read), cannot be read, `stop` is requested, or fewer than two
// speakers are found.
std::optional<DiarizedAudio> diarizeFile(const std::filesystem::path& file, double duration,
                                         nerova::SpeakerDiarizer* diarizer, std::stop_token stop,
                                         std::size_t sampleLimit = diarizationSampleLimit);

// The second half: each turn's padded samples through an engine from
// `engines`, one turn after another; a turn's finals joined as their
// language joins them (joinRecognizedTexts) make one segment with the turn's
// time and speaker. A turn whose
// engine fails gives nothing (the first failure goes to `error` when given);
// the others go on. Stops before the next turn once `stop` is requested and
// returns what it has.
Segments transcribeDiarizedTurns(const std::vector<float>& samples,
                                 const std::vector<nerova::SpeakerDiarizer::Turn>& turns, const EngineFactory& engines,
                                 const nerova::TranscriptionOptions& options, double duration, std::stop_token stop,
                                 const ProgressFn& progress, std::optional<nerova::ErrorInfo>* error = nullptr);

// The streaming route: the engine's finals over the paced file. nullopt when
// the engine's stream fails (logged; `engineError` gets why); stops early on
// `stop`. `report` learns what reading the file came to.
std::optional<Segments> transcribeStreaming(const FileJobPlan& plan, double duration, std::stop_token stop,
                                            const ProgressFn& progress,
                                            const std::shared_ptr<FileReadReport>& report = nullptr,
                                            nerova::ErrorInfo* engineError = nullptr);

} // namespace lodra
