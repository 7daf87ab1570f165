#include "Nerova/engines/native_versions.h"

#include "Nerova/engines/sherpa_onnx_c_api.h"

#include <whisper.h>

namespace nerova {

std::string whisperSystemInfo()
{
    const char* info = whisper_print_system_info();
    return info ? info : "";
}

std::string sherpaOnnxVersion()
{
    const char* version = SherpaOnnxGetVersionStr();
    return version ? version : "";
}

} // namespace nerova
