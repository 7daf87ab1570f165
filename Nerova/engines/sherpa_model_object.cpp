#include "Nerova/engines/sherpa_model_object.h"

#include "Nerova/engines/sherpa_onnx_c_api.h"

namespace nerova {

void destroySherpaModelObject(const SherpaOnnxOfflineRecognizer* object)
{
    SherpaOnnxDestroyOfflineRecognizer(object);
}

void destroySherpaModelObject(const SherpaOnnxOfflinePunctuation* object)
{
    SherpaOnnxDestroyOfflinePunctuation(object);
}

void destroySherpaModelObject(const SherpaOnnxOfflineSpeakerDiarization* object)
{
    SherpaOnnxDestroyOfflineSpeakerDiarization(object);
}

void destroySherpaModelObject(const SherpaOnnxSpeakerEmbeddingExtractor* object)
{
    SherpaOnnxDestroySpeakerEmbeddingExtractor(object);
}

} // namespace nerova
