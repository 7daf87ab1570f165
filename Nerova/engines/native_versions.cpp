#include "Nerova/engines/native_versions.h"

#include "Nerova/engines/sherpa_onnx_c_api.h"
#include "Nerova/engines/whisper_cpu_backend.h"

#include <whisper.h>

namespace nerova {

std::string whisperSystemInfo()
{
    // The features listed are those of the CPU backend module in use.
    loadWhisperCpuBackend();
    const char* info = whisper_print_system_info();
    return info ? info : "";
}

std::string sherpaOnnxVersion()
{
    const char* version = SherpaOnnxGetVersionStr();
    return version ? version : "";
}

} // namespace nerova
