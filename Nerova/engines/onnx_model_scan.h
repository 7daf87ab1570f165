#pragma once
// Reads what sherpa-onnx's loaders rely on from an .onnx file without loading
// it: the custom metadata, the graph's inputs and outputs with their declared
// shapes, and the external-data files its tensors name. It walks the file's
// protobuf records (the top-level ones and those of the graph; tensor
// payloads are skipped, not read), so a 300 MB model costs about a millisecond,
// and a file that ends inside a record is reported as truncated.
//
// Thread-safe: no shared state.
#include "Nerova/core/error.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nerova {

struct OnnxValueInfo {
    std::string name;
    int32_t elementType = 0; // TensorProto.DataType; 0 when not a tensor
    bool hasShape = false;
    std::vector<int64_t> dims; // -1 for a symbolic or unknown dimension
};

struct OnnxModelInfo {
    std::map<std::string, std::string> metadata;
    std::vector<OnnxValueInfo> inputs; // initializers listed as inputs are left out
    std::vector<OnnxValueInfo> outputs;
    std::vector<std::string> externalDataFiles; // "location" of externally stored tensors

    [[nodiscard]] std::optional<std::string> meta(const std::string& key) const;
};

// ONNX tensor element types the checks name.
namespace OnnxType {
inline constexpr int32_t float32 = 1;
inline constexpr int32_t uint16 = 4;
inline constexpr int32_t float16 = 10;
} // namespace OnnxType

// Scans `path`. Throws OnnxScanError with a plain reason ("is empty", "is
// truncated or damaged", "has no graph", ...) that callers put after the
// file's name.
OnnxModelInfo scanOnnxModel(const std::filesystem::path& path);

// modelFileUnreadable or modelFileDamaged; the detail is the plain reason.
class OnnxScanError : public Error {
public:
    OnnxScanError(ErrorReason reason, std::string detail)
        : Error(reason, std::move(detail))
    {
    }
};

} // namespace nerova
