#pragma once
// The sherpa-onnx objects that hold a model, each owned by one
// SherpaModelObject.
//
// Each of them holds ONNX Runtime's process-wide environment, which is made
// with the first and torn down with the last. An object made on one thread
// while another thread destroys the last one can find the old environment
// still half there, and its creation fails ("Only one instance of
// LoggingManager created with InstanceType::Default can exist at any point
// in time"): a file job's recognizer, made just after the previous job's was
// let go on a worker, then failed as a damaged model. So every creation and
// every destruction of such an object holds one lock of ours, and the
// holder below is the only place that takes it.
//
// ONNX Runtime errors inside a create call reach us as C++ exceptions: they
// are logged under `logPrefix` and the holder is empty, as for a create that
// fails without throwing.
#include "Nerova/core/log.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

extern "C" {
typedef struct SherpaOnnxOfflineRecognizer SherpaOnnxOfflineRecognizer;
typedef struct SherpaOnnxOfflinePunctuation SherpaOnnxOfflinePunctuation;
typedef struct SherpaOnnxOfflineSpeakerDiarization SherpaOnnxOfflineSpeakerDiarization;
typedef struct SherpaOnnxSpeakerEmbeddingExtractor SherpaOnnxSpeakerEmbeddingExtractor;
}

namespace nerova {

// The library's SherpaOnnxDestroy… call for each kind of object.
void destroySherpaModelObject(const SherpaOnnxOfflineRecognizer* object);
void destroySherpaModelObject(const SherpaOnnxOfflinePunctuation* object);
void destroySherpaModelObject(const SherpaOnnxOfflineSpeakerDiarization* object);
void destroySherpaModelObject(const SherpaOnnxSpeakerEmbeddingExtractor* object);

// Held around each creation and destruction, of every kind of object: they
// share ONNX Runtime's environment.
inline std::mutex& sherpaModelLifetimeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Owns one such object (or none): made by create() under the lock, destroyed
// under the lock by reset() or the destructor, on whichever thread that
// runs. Move-only. Not itself thread-safe: one owner uses it at a time.
template <typename T>
class SherpaModelObject {
public:
    SherpaModelObject() = default;
    ~SherpaModelObject() { reset(); }
    SherpaModelObject(SherpaModelObject&& other) noexcept
        : object_(std::exchange(other.object_, nullptr))
    {
    }
    SherpaModelObject& operator=(SherpaModelObject&& other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    SherpaModelObject(const SherpaModelObject&) = delete;
    SherpaModelObject& operator=(const SherpaModelObject&) = delete;

    // The object `create` (a SherpaOnnxCreate… call) returns; empty when it
    // returns null or throws.
    template <typename Create>
    static SherpaModelObject create(const char* logPrefix, Create create)
    {
        SherpaModelObject made;
        std::lock_guard lock(sherpaModelLifetimeMutex());
        try {
            made.object_ = create();
        } catch (const std::exception& e) {
            logWarning(std::string(logPrefix) + e.what());
        }
        return made;
    }

    // Destroys the object, if any; then empty.
    void reset()
    {
        if (const T* object = std::exchange(object_, nullptr)) {
            std::lock_guard lock(sherpaModelLifetimeMutex());
            destroySherpaModelObject(object);
        }
    }

    [[nodiscard]] const T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    const T* object_ = nullptr;
};

} // namespace nerova
