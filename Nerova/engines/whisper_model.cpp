#include "Nerova/engines/whisper_model.h"

#include "Nerova/core/log.h"
#include "Nerova/engines/transcription_types.h"
#include "Nerova/engines/whisper_cpu_backend.h"
#include "Nerova/engines/whisper_text.h"

#include <whisper.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include <sys/stat.h>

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

namespace {

// Reads the model file for whisper.cpp (its whisper_model_loader) and gives
// up once `stop` is set: from then on every large read (a tensor's data, the
// mel filters) skips its bytes instead of reading them, while the small
// records (sizes, names, the vocabulary) are still read. So whisper.cpp runs
// its usual course to the end of the file in moments, with nothing it could
// trip over, and hands back a context that is then freed whole; a load that
// failed half-way would keep its weights' buffers for good.
class StoppableRead {
public:
    StoppableRead(const fs::path& file, const std::atomic<bool>& stop)
        : in_(file, std::ios::binary)
        , stop_(stop)
    {
    }

    [[nodiscard]] bool open() const { return static_cast<bool>(in_); }
    [[nodiscard]] bool stopped() const { return stopped_; }

    whisper_model_loader loader()
    {
        whisper_model_loader loader{};
        loader.context = this;
        loader.read = [](void* self, void* output, size_t size) {
            return static_cast<StoppableRead*>(self)->read(static_cast<char*>(output), size);
        };
        loader.eof = [](void* self) { return static_cast<StoppableRead*>(self)->in_.eof(); };
        loader.close = [](void*) {};
        return loader;
    }

private:
    // Reads larger than this are data; smaller ones carry what whisper.cpp
    // steers by.
    static constexpr size_t smallRead = 64 * 1024;
    // The stop is looked at between pieces of a large read.
    static constexpr size_t piece = 4 * 1024 * 1024;

    size_t read(char* output, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            if (!stopped_ && stop_.load(std::memory_order_relaxed)) {
                stopped_ = true;
                // whisper.cpp's own complaints from here on are ours.
                setWhisperStopRequested(true);
            }
            if (stopped_ && size > smallRead) {
                in_.seekg(static_cast<std::streamoff>(size - done), std::ios::cur);
                return size;
            }
            const size_t count = std::min(piece, size - done);
            in_.read(output + done, static_cast<std::streamsize>(count));
            done += count;
        }
        return size;
    }

    std::ifstream in_;
    const std::atomic<bool>& stop_;
    bool stopped_ = false;
};

// What identifies a model file's content: a file replaced or rewritten
// since (a reinstalled model) is another model.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// One load of one file, shared by every caller that asks for that file
// while it runs. It stops when none of them wants it any more.
struct SharedLoad {
    std::mutex mutex;
    std::condition_variable_any done;
    int interested = 0; // callers whose stop was not requested
    bool finished = false;
    std::shared_ptr<const WhisperModel> model; // finished: none when stopped or failed
    std::exception_ptr error;
    std::atomic<bool> stop{false}; // set once nobody is interested
};

// A caller's interest in a load, from its arrival until it leaves or its
// stop is requested, whichever comes first.
class Interest {
public:
    Interest(std::shared_ptr<SharedLoad> load, std::stop_token stop)
        : load_(std::move(load))
    {
        {
            std::lock_guard lock(load_->mutex);
            ++load_->interested;
        }
        callback_.emplace(std::move(stop), [this] { drop(); });
    }
    ~Interest()
    {
        callback_.reset();
        drop();
    }
    Interest(const Interest&) = delete;
    Interest& operator=(const Interest&) = delete;

private:
    void drop()
    {
        std::lock_guard lock(load_->mutex);
        if (std::exchange(dropped_, true))
            return;
        if (--load_->interested == 0 && !load_->finished)
            load_->stop = true;
        load_->done.notify_all();
    }

    std::shared_ptr<SharedLoad> load_;
    bool dropped_ = false; // under the load's mutex
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// The files loaded or being loaded in this process, by path.
struct KnownFile {
    FileStamp stamp;
    std::weak_ptr<const WhisperModel> model;
    std::shared_ptr<SharedLoad> load; // the one under way
};

std::mutex knownMutex;
std::map<std::string, KnownFile> knownFiles;
std::atomic<int> loadsBegunSoFar{0};

} // namespace

int WhisperModel::loadsBegun() { return loadsBegunSoFar.load(); }

int WhisperModel::callersOf(const fs::path& file)
{
    std::error_code ec;
    const std::string key = fs::weakly_canonical(file, ec).string();
    std::shared_ptr<SharedLoad> load;
    {
        std::lock_guard lock(knownMutex);
        if (const auto it = knownFiles.find(key); it != knownFiles.end())
            load = it->second.load;
    }
    if (!load)
        return 0;
    std::lock_guard lock(load->mutex);
    return load->interested;
}

std::shared_ptr<const WhisperModel> WhisperModel::loadFile(const fs::path& file, const std::atomic<bool>& stop)
{
    installWhisperLog();
    checkWhisperModelFile(file);
    loadWhisperCpuBackend();

    ++loadsBegunSoFar;
    StoppableRead reading(file, stop);
    if (!reading.open())
        throw TranscriptionError::backend(ErrorReason::whisperModelUnreadable, file.string());
    whisper_model_loader loader = reading.loader();
    std::vector<std::string> errors;
    loadErrors = &errors;
    whisper_context_params params = whisper_context_default_params();
    whisper_context* context = whisper_init_with_params_no_state(&loader, params);
    loadErrors = nullptr;
    setWhisperStopRequested(false);
    if (reading.stopped()) {
        if (context)
            whisper_free(context);
        return nullptr;
    }
    if (!context) {
        std::string reason = errors.empty() ? std::string("whisper.cpp gave no reason") : errors.front();
        throw TranscriptionError::backend(ErrorReason::whisperModelLoadFailed, file.string() + ": " + reason);
    }
    return std::shared_ptr<const WhisperModel>(new WhisperModel(file, context));
}

std::shared_ptr<const WhisperModel> WhisperModel::load(const fs::path& file, std::stop_token stop)
{
    for (;;) {
        if (stop.stop_requested())
            return nullptr;
        // A file that cannot be looked at is loaded on its own (and fails
        // with its reason).
        const std::optional<FileStamp> stamp = stampOf(file);
        std::error_code ec;
        const std::string key = fs::weakly_canonical(file, ec).string();
        std::shared_ptr<SharedLoad> load;
        bool loading = false;
        {
            std::lock_guard lock(knownMutex);
            KnownFile* known = stamp && !ec ? &knownFiles[key] : nullptr;
            if (known && known->stamp == *stamp) {
                if (auto model = known->model.lock())
                    return model;
                if (known->load && !known->load->stop)
                    load = known->load;
            }
            if (!load) {
                load = std::make_shared<SharedLoad>();
                loading = true;
                if (known)
                    *known = KnownFile{*stamp, {}, load};
            }
        }
        Interest interest(load, stop);
        if (loading) {
            std::shared_ptr<const WhisperModel> model;
            std::exception_ptr error;
            try {
                model = loadFile(file, load->stop);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(knownMutex);
                if (const auto it = knownFiles.find(key); it != knownFiles.end() && it->second.load == load) {
                    it->second.load.reset();
                    it->second.model = model;
                }
            }
            {
                std::lock_guard lock(load->mutex);
                load->finished = true;
                load->model = model;
                load->error = error;
            }
            load->done.notify_all();
            if (error)
                std::rethrow_exception(error);
            // A stopped caller gets none, also when it loaded on for others.
            return stop.stop_requested() ? nullptr : model;
        }
        std::unique_lock lock(load->mutex);
        if (!load->done.wait(lock, stop, [&] { return load->finished; }))
            return nullptr;
        if (load->error)
            std::rethrow_exception(load->error);
        if (load->model)
            return load->model;
        // It stopped as this caller came: another load.
    }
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
