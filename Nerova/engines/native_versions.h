#pragma once
#include <string>

namespace nerova {

// whisper.cpp's description of the CPU features it was built for.
std::string whisperSystemInfo();

// The version of the sherpa-onnx library actually loaded.
std::string sherpaOnnxVersion();

} // namespace nerova
