#pragma once
#include <string>

namespace nerova {

// whisper.cpp's description of the CPU features of the backend it runs on
// (loads that backend first; throws as loadWhisperCpuBackend does).
std::string whisperSystemInfo();

// The version of the sherpa-onnx library actually loaded.
std::string sherpaOnnxVersion();

} // namespace nerova
