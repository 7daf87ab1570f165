#pragma once
// Creating and destroying the sherpa-onnx objects that hold a model.
//
// Each of them holds ONNX Runtime's process-wide environment, which is made
// with the first and torn down with the last. An object made on one thread
// while another thread destroys the last one can find the old environment
// still half there, and its creation fails ("Only one instance of
// LoggingManager created with InstanceType::Default can exist at any point
// in time"): a file job's recognizer, made just after the previous job's was
// let go on a worker, then failed as a damaged model. So every creation and
// every destruction of such an object holds one lock of ours.
//
// ONNX Runtime errors inside a create call reach us as C++ exceptions: they
// are logged under `logPrefix` and the result is null, as for a create that
// fails without throwing.
#include "Nerova/core/log.h"

#include <exception>
#include <mutex>
#include <string>

namespace nerova {

// Held around each creation and destruction of an object that holds a model.
inline std::mutex& nativeModelLifetimeMutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename Create>
auto createNative(const char* logPrefix, Create create) -> decltype(create())
{
    std::lock_guard lock(nativeModelLifetimeMutex());
    try {
        return create();
    } catch (const std::exception& e) {
        logWarning(std::string(logPrefix) + e.what());
        return nullptr;
    }
}

// Runs `destroy` (a SherpaOnnxDestroy… call for an object createNative made).
template <typename Destroy>
void destroyNative(Destroy destroy)
{
    std::lock_guard lock(nativeModelLifetimeMutex());
    destroy();
}

} // namespace nerova
