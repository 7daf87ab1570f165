#pragma once
// Creating a sherpa-onnx object. ONNX Runtime errors inside a create call
// reach us as C++ exceptions: they are logged under `logPrefix` and the
// result is null, as for a create that fails without throwing.
#include "Nerova/core/log.h"

#include <exception>
#include <string>

namespace nerova {

template <typename Create>
auto createNative(const char* logPrefix, Create create) -> decltype(create())
{
    try {
        return create();
    } catch (const std::exception& e) {
        logWarning(std::string(logPrefix) + e.what());
        return nullptr;
    }
}

} // namespace nerova
