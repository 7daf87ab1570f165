#include "Nerova/engines/onnx_model_scan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string_view>
#include <utility>

namespace nerova {

namespace {

// Field numbers of onnx.proto (stable since IR version 3).
namespace ModelField {
constexpr uint32_t graph = 7;
constexpr uint32_t metadataProps = 14;
} // namespace ModelField
namespace GraphField {
constexpr uint32_t initializer = 5;
constexpr uint32_t input = 11;
constexpr uint32_t output = 12;
} // namespace GraphField

constexpr uint32_t wireVarint = 0;
constexpr uint32_t wireFixed64 = 1;
constexpr uint32_t wireBytes = 2;
constexpr uint32_t wireFixed32 = 5;

struct Damaged {};

// One protobuf message held in memory: a cursor over its records.
class Reader {
public:
    Reader(const uint8_t* begin, const uint8_t* end)
        : p_(begin)
        , end_(end)
    {
    }

    [[nodiscard]] bool atEnd() const { return p_ == end_; }

    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_)
                throw Damaged{};
            uint8_t byte = *p_++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw Damaged{};
    }

    // Reads the next record's tag; the record's payload follows.
    std::pair<uint32_t, uint32_t> tag()
    {
        uint64_t t = varint();
        uint32_t field = static_cast<uint32_t>(t >> 3);
        if (field == 0)
            throw Damaged{};
        return {field, static_cast<uint32_t>(t & 7)};
    }

    Reader bytes()
    {
        uint64_t length = varint();
        if (length > static_cast<uint64_t>(end_ - p_))
            throw Damaged{};
        Reader inner(p_, p_ + length);
        p_ += length;
        return inner;
    }

    std::string string()
    {
        Reader r = bytes();
        return {reinterpret_cast<const char*>(r.p_), static_cast<size_t>(r.end_ - r.p_)};
    }

    void skip(uint32_t wire)
    {
        switch (wire) {
        case wireVarint: varint(); return;
        case wireFixed64: advance(8); return;
        case wireBytes: bytes(); return;
        case wireFixed32: advance(4); return;
        default: throw Damaged{}; // groups are not used by ONNX
        }
    }

private:
    void advance(size_t n)
    {
        if (static_cast<size_t>(end_ - p_) < n)
            throw Damaged{};
        p_ += n;
    }

    const uint8_t* p_;
    const uint8_t* end_;
};

int64_t signedVarint(uint64_t v) { return static_cast<int64_t>(v); }

std::vector<int64_t> readShape(Reader shape)
{
    std::vector<int64_t> dims;
    while (!shape.atEnd()) {
        auto [field, wire] = shape.tag();
        if (field != 1 || wire != wireBytes) {
            shape.skip(wire);
            continue;
        }
        Reader dim = shape.bytes();
        int64_t value = -1;
        while (!dim.atEnd()) {
            auto [f, w] = dim.tag();
            if (f == 1 && w == wireVarint)
                value = signedVarint(dim.varint());
            else
                dim.skip(w);
        }
        dims.push_back(value >= 0 ? value : -1);
    }
    return dims;
}

OnnxValueInfo readValueInfo(Reader info)
{
    OnnxValueInfo out;
    while (!info.atEnd()) {
        auto [field, wire] = info.tag();
        if (field == 1 && wire == wireBytes) {
            out.name = info.string();
        } else if (field == 2 && wire == wireBytes) {
            Reader type = info.bytes();
            while (!type.atEnd()) {
                auto [tf, tw] = type.tag();
                if (tf != 1 || tw != wireBytes) { // tensor_type
                    type.skip(tw);
                    continue;
                }
                Reader tensor = type.bytes();
                while (!tensor.atEnd()) {
                    auto [f, w] = tensor.tag();
                    if (f == 1 && w == wireVarint) {
                        out.elementType = static_cast<int32_t>(tensor.varint());
                    } else if (f == 2 && w == wireBytes) {
                        out.hasShape = true;
                        out.dims = readShape(tensor.bytes());
                    } else {
                        tensor.skip(w);
                    }
                }
            }
        } else {
            info.skip(wire);
        }
    }
    return out;
}

// A StringStringEntryProto: key (field 1) and value (field 2).
std::pair<std::string, std::string> readKeyValue(Reader entry)
{
    std::string key, value;
    while (!entry.atEnd()) {
        auto [field, wire] = entry.tag();
        if (field == 1 && wire == wireBytes)
            key = entry.string();
        else if (field == 2 && wire == wireBytes)
            value = entry.string();
        else
            entry.skip(wire);
    }
    return {std::move(key), std::move(value)};
}

// The name of an initializer and, when stored outside the file, the data
// file it names.
void readInitializer(Reader tensor, std::set<std::string>& names, std::vector<std::string>& external)
{
    while (!tensor.atEnd()) {
        auto [field, wire] = tensor.tag();
        if (field == 8 && wire == wireBytes) {
            names.insert(tensor.string());
        } else if (field == 13 && wire == wireBytes) { // external_data entry
            auto [key, value] = readKeyValue(tensor.bytes());
            if (key == "location" && !value.empty())
                external.push_back(value);
        } else {
            tensor.skip(wire);
        }
    }
}

void readGraph(Reader graph, OnnxModelInfo& info)
{
    std::set<std::string> initializers;
    std::vector<OnnxValueInfo> declaredInputs;
    while (!graph.atEnd()) {
        auto [field, wire] = graph.tag();
        if (wire != wireBytes) {
            graph.skip(wire);
            continue;
        }
        switch (field) {
        case GraphField::initializer: readInitializer(graph.bytes(), initializers, info.externalDataFiles); break;
        case GraphField::input: declaredInputs.push_back(readValueInfo(graph.bytes())); break;
        case GraphField::output: info.outputs.push_back(readValueInfo(graph.bytes())); break;
        default: graph.skip(wire); break;
        }
    }
    for (auto& input : declaredInputs) {
        if (!initializers.contains(input.name))
            info.inputs.push_back(std::move(input));
    }
    std::set<std::string> unique(info.externalDataFiles.begin(), info.externalDataFiles.end());
    info.externalDataFiles.assign(unique.begin(), unique.end());
}

class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw OnnxScanError(ErrorReason::modelFileUnreadable, "cannot be opened");
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
            throw OnnxScanError(ErrorReason::modelFileUnreadable, "is not a regular file");
        size_ = static_cast<size_t>(st.st_size);
        if (size_ == 0)
            return;
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (p == MAP_FAILED)
            throw OnnxScanError(ErrorReason::modelFileUnreadable, "cannot be read");
        data_ = static_cast<const uint8_t*>(p);
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(const_cast<uint8_t*>(data_), size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] const uint8_t* data() const { return data_; }
    [[nodiscard]] size_t size() const { return size_; }

private:
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace

std::optional<std::string> OnnxModelInfo::meta(const std::string& key) const
{
    auto it = metadata.find(key);
    if (it == metadata.end())
        return std::nullopt;
    return it->second;
}

OnnxModelInfo scanOnnxModel(const std::filesystem::path& path)
{
    MappedFile file(path);
    if (file.size() == 0)
        throw OnnxScanError(ErrorReason::modelFileDamaged, "is empty");

    OnnxModelInfo info;
    bool sawGraph = false;
    try {
        Reader model(file.data(), file.data() + file.size());
        while (!model.atEnd()) {
            auto [field, wire] = model.tag();
            if (field == ModelField::graph && wire == wireBytes) {
                readGraph(model.bytes(), info);
                sawGraph = true;
            } else if (field == ModelField::metadataProps && wire == wireBytes) {
                auto [key, value] = readKeyValue(model.bytes());
                info.metadata[key] = value;
            } else {
                model.skip(wire);
            }
        }
    } catch (const Damaged&) {
        throw OnnxScanError(ErrorReason::modelFileDamaged, "is truncated or damaged (not a complete ONNX model)");
    }
    if (!sawGraph)
        throw OnnxScanError(ErrorReason::modelFileDamaged, "is not an ONNX model (it has no graph)");
    return info;
}

} // namespace nerova
