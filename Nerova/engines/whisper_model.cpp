#include "Nerova/engines/whisper_model.h"

#include "Nerova/core/log.h"
#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_cpu_backend.h"
#include "Nerova/engines/whisper_text.h"

#include <whisper.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>

namespace nerova {
namespace {

namespace fs = std::filesystem;

// whisper.cpp logs through one process-wide callback. Its lines go to our
// sink at debug level (warnings and errors at theirs); while a model loads,
// the error lines of the loading thread are also kept for the error message.
thread_local std::vector<std::string>* loadErrors = nullptr;
thread_local bool stopRequested = false;

void whisperLog(ggml_log_level level, const char* text, void*)
{
    if (!text)
        return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return;
    LogLevel ours = LogLevel::debug;
    if (level == GGML_LOG_LEVEL_WARN)
        ours = LogLevel::warning;
    else if (level == GGML_LOG_LEVEL_ERROR) {
        ours = stopRequested ? LogLevel::debug : LogLevel::error;
        if (loadErrors)
            loadErrors->push_back(line);
    }
    log(ours, "[whisper] " + line);
}

void installWhisperLog()
{
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(whisperLog, nullptr); });
}

[[noreturn]] void damaged(const fs::path& file, const std::string& what)
{
    throw TranscriptionError::backend(ErrorReason::whisperModelDamaged, file.string() + ": " + what);
}

// Reads little-endian integers from the model file, with the remaining size
// always known so that no length read from the file is trusted blindly.
class Reader {
public:
    Reader(const fs::path& file, std::uintmax_t size)
        : in_(file, std::ios::binary)
        , file_(file)
        , left_(size)
    {
        if (!in_)
            throw TranscriptionError::backend(ErrorReason::whisperModelUnreadable, file.string());
    }

    std::int32_t i32(const char* what)
    {
        std::int32_t value = 0;
        bytes(&value, sizeof value, what);
        return value;
    }

    void bytes(void* out, std::uintmax_t count, const char* what)
    {
        need(count, what);
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
        if (!in_)
            damaged(file_, std::string("read failed in the ") + what);
        left_ -= count;
    }

    void skip(std::uintmax_t count, const char* what)
    {
        need(count, what);
        if (count <= sizeof scratch_) {
            // Short records (vocabulary entries, tensor names) are read
            // through the stream's buffer: a seek would drop it every time.
            in_.read(scratch_, static_cast<std::streamsize>(count));
        } else {
            in_.seekg(static_cast<std::streamoff>(count), std::ios::cur);
        }
        if (!in_)
            damaged(file_, std::string("read failed in the ") + what);
        left_ -= count;
    }

    [[nodiscard]] std::uintmax_t left() const { return left_; }

private:
    void need(std::uintmax_t count, const char* what)
    {
        if (count > left_)
            damaged(file_, std::string("truncated in the ") + what);
    }

    std::ifstream in_;
    const fs::path& file_;
    std::uintmax_t left_;
    char scratch_[4096];
};

// The ggml file types whisper.cpp can load: ggml_ftype_to_ggml_type() asserts
// (ending the process) on any other value. The thousands of the stored value
// carry the quantisation version, which whisper.cpp strips first. Mirrors
// ggml's enum ggml_ftype: 4 (Q4_1 with some F16) and the unused 5 and 6 have
// no weight type.
bool loadableFtype(std::int32_t stored)
{
    if (stored < 0)
        return false;
    const std::int32_t ftype = stored % GGML_QNT_VERSION_FACTOR;
    return ftype <= GGML_FTYPE_MOSTLY_Q4_1 || (ftype >= GGML_FTYPE_MOSTLY_Q8_0 && ftype <= GGML_FTYPE_MOSTLY_Q1_0);
}

} // namespace

void setWhisperStopRequested(bool requested) { stopRequested = requested; }

void checkWhisperModelFile(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw TranscriptionError::backend(ErrorReason::whisperModelMissing, file.string());
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        throw TranscriptionError::backend(ErrorReason::whisperModelUnreadable, file.string());
    Reader in(file, size);

    if (size < 4 || static_cast<std::uint32_t>(in.i32("header")) != 0x67676d6cU)
        damaged(file, "not a ggml Whisper model");

    std::int32_t h[11];
    for (auto& value : h)
        value = in.i32("hyperparameters");
    const auto [nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer, nTextCtx, nTextState, nTextHead,
                nTextLayer, nMels, ftype] = h;
    // whisper.cpp places its special tokens at fixed ids from 50256 up, so a
    // smaller vocabulary would index past its tables.
    const bool sane = nVocab >= 51864 && nVocab <= (1 << 20) && nAudioCtx > 0 && nAudioCtx <= (1 << 16)
                      && nAudioState > 0 && nAudioState <= (1 << 16) && nAudioHead > 0
                      && nAudioState % nAudioHead == 0 && nAudioLayer > 0 && nAudioLayer <= 256 && nTextCtx >= 16
                      && nTextCtx <= (1 << 16) && nTextState == nAudioState && nTextHead > 0
                      && nTextState % nTextHead == 0 && nTextLayer > 0 && nTextLayer <= 256 && nMels > 0
                      && nMels <= 512;
    if (!sane)
        damaged(file, "implausible hyperparameters");
    if (!loadableFtype(ftype))
        damaged(file, "unknown weight type ftype " + std::to_string(ftype));

    const std::int32_t filterMels = in.i32("mel filters");
    const std::int32_t filterBins = in.i32("mel filters");
    if (filterMels != nMels || filterBins != 1 + WHISPER_N_FFT / 2)
        damaged(file, "mel filter size mismatch");
    in.skip(static_cast<std::uintmax_t>(filterMels) * filterBins * sizeof(float), "mel filters");

    const std::int32_t tokens = in.i32("vocabulary");
    if (tokens < 0 || tokens > nVocab)
        damaged(file, "vocabulary size mismatch");
    for (std::int32_t i = 0; i < tokens; ++i) {
        const std::int32_t length = in.i32("vocabulary");
        if (length < 0 || length > 4096)
            damaged(file, "implausible vocabulary entry length");
        in.skip(static_cast<std::uintmax_t>(length), "vocabulary");
    }

    const std::int64_t expected = 11 + 15LL * nAudioLayer + 24LL * nTextLayer;
    std::int64_t found = 0;
    while (in.left() > 0) {
        const std::int32_t dims = in.i32("tensor header");
        const std::int32_t nameLength = in.i32("tensor header");
        const std::int32_t type = in.i32("tensor header");
        if (dims < 1 || dims > 4 || nameLength < 1 || nameLength > 256 || type < 0 || type >= GGML_TYPE_COUNT)
            damaged(file, "implausible tensor header");
        const auto ggmlType = static_cast<ggml_type>(type);
        const std::int64_t block = ggml_blck_size(ggmlType);
        const std::size_t typeSize = ggml_type_size(ggmlType);
        if (block <= 0 || typeSize == 0)
            damaged(file, "unsupported tensor type");
        std::int64_t elements = 1;
        for (std::int32_t d = 0; d < dims; ++d) {
            const std::int32_t extent = in.i32("tensor header");
            if (extent < 1 || elements > std::numeric_limits<std::int64_t>::max() / extent)
                damaged(file, "implausible tensor size");
            elements *= extent;
        }
        if (elements % block != 0)
            damaged(file, "implausible tensor size");
        in.skip(static_cast<std::uintmax_t>(nameLength), "tensor name");
        in.skip(static_cast<std::uintmax_t>(elements / block) * typeSize, "tensor data");
        ++found;
    }
    if (found != expected)
        damaged(file, std::to_string(found) + " tensors, expected " + std::to_string(expected));
}

fs::path findWhisperModelFile(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw TranscriptionError::backend(ErrorReason::whisperFolderMissing, folder.string());
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 9 && name.starts_with("ggml-") && name.ends_with(".bin") && entry.is_regular_file(ec))
            candidates.push_back(entry.path());
    }
    if (ec)
        throw TranscriptionError::backend(ErrorReason::whisperFolderUnreadable, folder.string() + ": " + ec.message());
    if (candidates.empty())
        throw TranscriptionError::backend(ErrorReason::whisperFolderEmpty, folder.string());
    if (candidates.size() > 1)
        throw TranscriptionError::backend(ErrorReason::whisperFolderAmbiguous, folder.string());
    return candidates.front();
}

std::shared_ptr<const WhisperModel> WhisperModel::load(const fs::path& file)
{
    installWhisperLog();
    checkWhisperModelFile(file);
    loadWhisperCpuBackend();

    std::vector<std::string> errors;
    loadErrors = &errors;
    whisper_context_params params = whisper_context_default_params();
    whisper_context* context = whisper_init_from_file_with_params_no_state(file.c_str(), params);
    loadErrors = nullptr;
    if (!context) {
        std::string reason = errors.empty() ? std::string("whisper.cpp gave no reason") : errors.front();
        throw TranscriptionError::backend(ErrorReason::whisperModelLoadFailed, file.string() + ": " + reason);
    }
    return std::shared_ptr<const WhisperModel>(new WhisperModel(file, context));
}

WhisperModel::WhisperModel(fs::path file, whisper_context* context)
    : file_(std::move(file))
    , context_(context)
{
}

WhisperModel::~WhisperModel() { whisper_free(context_); }

int WhisperModel::firstSpecialToken() const { return whisper_token_eot(context_); }

std::vector<int> WhisperModel::encode(std::string_view text) const
{
    const std::string copy(text);
    std::vector<whisper_token> ids(copy.size() + 8);
    int count = whisper_tokenize(context_, copy.c_str(), ids.data(), static_cast<int>(ids.size()));
    if (count < 0) {
        ids.resize(static_cast<std::size_t>(-count));
        count = whisper_tokenize(context_, copy.c_str(), ids.data(), static_cast<int>(ids.size()));
    }
    ids.resize(static_cast<std::size_t>(std::max(count, 0)));
    return {ids.begin(), ids.end()};
}

std::string WhisperModel::decode(std::span<const int> ids) const
{
    const int special = firstSpecialToken();
    std::string bytes;
    for (int id : ids) {
        if (id >= 0 && id < special)
            bytes += whisper_token_to_str(context_, id);
    }
    return toValidUtf8(bytes);
}

} // namespace nerova
