#pragma once
// Checks a model's files before sherpa-onnx sees them.
//
// sherpa-onnx ends the whole process when a model lacks a metadata key it
// reads, has the wrong number of inputs or outputs, or comes with a damaged
// companion file, and it lets ONNX Runtime's exceptions escape on a truncated
// file. Every component runs these checks before creating a native handle, so
// a damaged download becomes an error message instead of a vanished app.
//
// Each check throws ModelCheckError: modelFileMissing, modelFileUnreadable,
// modelFileDamaged or modelFileInvalid, its detail naming the file and the
// defect ("model.onnx: missing metadata \"vocab_size\""). Any thread.
#include "Nerova/core/error.h"

#include <filesystem>

namespace nerova {

class ModelCheckError : public Error {
public:
    ModelCheckError(ErrorReason reason, std::string detail)
        : Error(reason, std::move(detail))
    {
    }
};

namespace model_check {

// The folders hold the files model_files.h names.
// A SenseVoice folder: the model and the token table.
void senseVoiceFolder(const std::filesystem::path& folder);
// A Paraformer folder: the model and the token table (which must hold "</s>").
void paraformerFolder(const std::filesystem::path& folder);
// A Qwen3-ASR folder: front end, encoder, decoder and the tokenizer folder.
void qwen3Folder(const std::filesystem::path& folder);
// A CT-Transformer punctuation model file.
void punctuationModel(const std::filesystem::path& model);
// A pyannote segmentation model file.
void segmentationModel(const std::filesystem::path& model);
// A speaker-embedding model file (3D-Speaker or WeSpeaker).
void embeddingModel(const std::filesystem::path& model);

} // namespace model_check
} // namespace nerova
