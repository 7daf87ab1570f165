#pragma once
// The engines' module. Every part of Nerova that calls a native library a
// window does not need — whisper.cpp and ggml, sherpa-onnx with ONNX Runtime,
// PocketSphinx, FFmpeg, libcurl, OpenSSL, PulseAudio — is built into a module
// of its own, libnerova-engines.so, which sits beside libnerova.so (the core,
// the model library and this interface). A program that links libnerova.so
// alone reaches the engines through nativeEngines(), which opens the module on
// first use, so the program starts without loading any of those libraries.
//
// Tests and benchmarks may link the module itself (the CMake target Nerova)
// and use the engines' own classes; nativeEngines() then finds it loaded.
//
// Thread-safe: every method may be called from any thread, also at the same
// time. Objects made here are used as the engines' own headers say.
#include "Nerova/core/channel.h"
#include "Nerova/core/durable_tail.h"
#include "Nerova/core/regular_file.h"
#include "Nerova/engines/model_files.h"
#include "Nerova/engines/speaker_diarizer.h"
#include "Nerova/engines/transcription_engine.h"
#include "Nerova/models/model_downloading.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace nerova {

// A recording being written as it is made (RecordingWriter). One thread at a
// time; destroying it without finish() leaves the file whole up to its last
// fragment.
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // As RecordingWriter::append, finish, retry, diskFailing, diskError,
    // complete and samplesInFile.
    virtual void append(std::span<const float> samples) = 0;
    virtual void finish() = 0;
    virtual bool retry() = 0;
    [[nodiscard]] virtual bool diskFailing() const = 0;
    [[nodiscard]] virtual int diskError() const = 0;
    [[nodiscard]] virtual bool complete() const = 0;
    [[nodiscard]] virtual std::int64_t samplesInFile() const = 0;
};

class NativeEngines {
public:
    // ---- recognizers: each loads its model on first use, not here ----
    // The system recognizer (PocketSphinx, US English).
    [[nodiscard]] virtual std::shared_ptr<TranscriptionEngine> systemSpeech() const = 0;
    // The sherpa-onnx family of a model folder; nullopt: not a sherpa-onnx model.
    [[nodiscard]] virtual std::optional<SherpaOnnxKind> sherpaKind(const std::filesystem::path& folder) const = 0;
    // SherpaOnnxStreamBackend over `folder`, with Paraformer's finals
    // punctuated by `punctuationModel`; without partial decodes unless
    // `partialTexts` (file jobs show none).
    [[nodiscard]] virtual std::shared_ptr<TranscriptionEngine>
    sherpa(const std::filesystem::path& folder, SherpaOnnxKind kind,
           const std::optional<std::filesystem::path>& punctuationModel, bool partialTexts) const = 0;
    // The streaming Whisper backend (live sessions) and the one that decodes
    // whole 30-second windows (file jobs), decoding `language` ("en", "zh").
    // The stream's window decodes run against `watchdog` (WhisperTuning's);
    // none: as long as they take.
    [[nodiscard]] virtual std::shared_ptr<TranscriptionEngine>
    whisperStream(const std::filesystem::path& folder, const std::string& language,
                  const std::optional<std::string>& prompt,
                  std::optional<std::chrono::milliseconds> watchdog) const = 0;
    [[nodiscard]] virtual std::shared_ptr<TranscriptionEngine>
    whisperFile(const std::filesystem::path& folder, const std::string& language,
                const std::optional<std::string>& prompt) const = 0;

    // ---- audio ----
    // AudioFileSource::load, AudioFileSource::duration and
    // AudioFileSource::mediaLength.
    [[nodiscard]] virtual AudioStream loadAudioFile(const std::filesystem::path& file, int chunkSize) const = 0;
    [[nodiscard]] virtual std::optional<double> audioFileDuration(const std::filesystem::path& file) const = 0;
    [[nodiscard]] virtual std::optional<double> mediaFileLength(const std::filesystem::path& file) const = 0;
    // Captures the default microphone (MicSource) into `out` until `out`'s
    // reader goes away or capture ends; then returns, or throws capture's
    // error. Blocks: run it on the thread that feeds `out`.
    virtual void captureMicrophone(const Sender<AudioChunk>& out) const = 0;
    // A RecordingWriter for `file` with the default options and `faults`
    // (its disk-failure test seam); throws as its constructor does.
    [[nodiscard]] virtual std::unique_ptr<RecordingSink> writeRecording(const std::filesystem::path& file,
                                                                        DiskFaults faults) const = 0;
    // remuxRecording, recordingSamples and decodeRecording over an opened
    // recording (recording_reader.h).
    virtual std::int64_t remuxRecording(RegularFile source, const std::filesystem::path& target) const = 0;
    [[nodiscard]] virtual std::int64_t recordingSamples(RegularFile source) const = 0;
    virtual std::int64_t decodeRecording(RegularFile source, std::int64_t from,
                                         const std::function<bool(std::span<const float>)>& sink) const = 0;
    [[nodiscard]] virtual std::vector<float> decodeRecording(RegularFile source) const = 0;

    // ---- speakers ----
    // A SpeakerDiarizer (its constructor's arguments and errors); run it
    // with diarize(), which is its diarizeShared().
    [[nodiscard]] virtual std::shared_ptr<SpeakerDiarizer>
    diarizer(const std::filesystem::path& segmentationModel, const std::filesystem::path& embeddingModel,
             int numThreads, std::optional<int> numSpeakers, float threshold) const = 0;
    [[nodiscard]] virtual std::vector<SpeakerDiarizer::Turn>
    diarize(SpeakerDiarizer& diarizer, std::shared_ptr<const std::vector<float>> samples,
            std::stop_token stop) const = 0;
    // SpeakerDiarizer::speaker.
    [[nodiscard]] virtual std::optional<int> speaker(double from, double to,
                                                     const std::vector<SpeakerDiarizer::Turn>& turns) const = 0;

    // ---- downloads ----
    // A MultiSourceModelDownloader over the public hubs.
    [[nodiscard]] virtual std::shared_ptr<ModelDownloading>
    modelDownloader(const std::filesystem::path& stagingRoot, const std::string& whisperRepo,
                    int maxConcurrent) const = 0;

    // ---- trial runs ----
    // runModelProbe (model_probe.h).
    virtual int runModelProbe(const std::vector<std::string>& args, std::ostream& out) const = 0;

protected:
    ~NativeEngines() = default;
};

// The engines of the module beside libnerova.so, opened by the first call
// (on any thread; a call meanwhile waits for it) and kept open for the life
// of the process. Blocks while the module and the libraries it links load:
// tens of milliseconds when they are in the page cache, more when they are
// not, so a program opens it early on a worker thread. Throws
// Error(enginesModuleUnavailable) when the module is missing, is not whole
// or of another interface (nerova::moduleFileFault against its generated
// stamp: it is then not opened at all, nothing of it runs), when a library
// the loader would map with it (whisper.cpp, ggml, sherpa-onnx, ONNX
// Runtime: nerova::neededLibraries) or one of ggml's CPU backends beside
// them is missing or not whole (the error names that library), when it
// cannot be opened or is not one of ours; every later call throws that
// error again.
const NativeEngines& nativeEngines();

// Opens the module at `file` as nativeEngines() opens its own (a module
// already loaded from that file is not loaded again), and throws as it does.
// For tests.
const NativeEngines& openNativeEngines(const std::filesystem::path& file);

// Where nativeEngines() finds the module: beside libnerova.so.
std::filesystem::path nativeEnginesModule();

// A downloader that reaches the module's (modelDownloader) only when its
// first download starts, on the model library's worker, so that making it
// loads nothing. A module that cannot be opened fails each download with
// its error.
std::shared_ptr<ModelDownloading> deferredModelDownloader(std::filesystem::path stagingRoot, std::string whisperRepo,
                                                          int maxConcurrent);

} // namespace nerova

// The module's entry point: its engines, made when the module was loaded.
// Its loader looks it up by this name and calls it as declared here, so the
// declaration is part of the interface the module's stamp covers.
extern "C" const nerova::NativeEngines* nerovaEnginesModule();

namespace nerova {
inline constexpr const char* enginesModuleEntry = "nerovaEnginesModule";
} // namespace nerova
