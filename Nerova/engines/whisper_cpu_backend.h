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

// The CPU backend runs a decode on OpenMP threads (libgomp), which by default
// spin for milliseconds at every barrier before they sleep. On a machine busy
// with other work (a video call, a build) the spinning threads keep the cores
// from the ones that hold the work, and a decode crawls; waiting passively
// costs next to nothing when the machine is idle. libgomp reads how to wait
// from the environment once, when it is loaded. This sets
// OMP_WAIT_POLICY=PASSIVE unless the environment already says how to wait
// (OMP_WAIT_POLICY or GOMP_SPINCOUNT); when libgomp came with the program's
// own libraries and has read the environment already, it starts the program
// again (execv of /proc/self/exe with `argv`) so that it reads the new one.
// Call it first thing in main(), before any thread starts (setenv is not
// thread-safe). Returns only when the program goes on in this process.
void preferPassiveThreadWaits(char* argv[]);

// The folder the modules are looked for in: the folder of the ggml library
// this process loaded (never the working directory or a search path from the
// environment).
std::filesystem::path whisperBackendFolder();

} // namespace nerova
