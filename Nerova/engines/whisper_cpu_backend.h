#pragma once
// whisper.cpp computes on ggml's CPU backend, which comes as one loadable
// module per x86-64 feature level (libggml-cpu-<variant>.so) in the folder of
// our private libraries. The best module this processor can run is loaded
// once per process, before the first Whisper model; the rest of the program
// never needs it.
#include <filesystem>
#include <string>

namespace nerova {

struct WhisperCpuBackend {
    // The variant's name ("x64", "haswell", "zen4", …) and its module file.
    std::string variant;
    std::filesystem::path file;
};

// Loads the best CPU backend module on the first call; later calls return the
// same choice. Any thread. Throws TranscriptionError (backend) when no module
// can run on this processor or none is installed; Whisper models then fail
// to load with that error and nothing else is affected.
//
// For tests only: LODRA_GGML_CPU_VARIANT=<variant> loads that variant alone
// (it must still be one the processor runs).
const WhisperCpuBackend& loadWhisperCpuBackend();

// whisper.cpp asks its abort callback only between the graphs it computes,
// so a stop would wait for a window's whole encoding. Every CPU backend it
// makes once the module is loaded asks instead, after each step of a graph,
// the stop check of the thread that computes (WhisperStepCheck). Whether the
// module took that hook; without it only whisper.cpp's own checks apply.
bool whisperStopsBetweenSteps();

// While one lives on a thread, whisper.cpp's computations on that thread
// end at their next step once `check(data)` returns true (their graph fails,
// and whisper.cpp returns an error). Nested ones: the innermost counts.
class WhisperStepCheck {
public:
    using Check = bool (*)(void* data);
    WhisperStepCheck(Check check, void* data);
    ~WhisperStepCheck();
    WhisperStepCheck(const WhisperStepCheck&) = delete;
    WhisperStepCheck& operator=(const WhisperStepCheck&) = delete;

private:
    Check previousCheck_;
    void* previousData_;
};

// The folder the modules are looked for in: the folder of the ggml library
// this process loaded (never the working directory or a search path from the
// environment).
std::filesystem::path whisperBackendFolder();

} // namespace nerova
