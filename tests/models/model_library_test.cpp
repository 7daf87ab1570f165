#include "Nerova/models/model_folders.h"
#include "Nerova/models/model_library.h"
#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/simulated_model_downloader.h"
#include "main_queue.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

using namespace nerova;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using lodra::test::MainQueue;
using lodra::test::TempDir;
using Kind = ModelInstallState::Kind;

namespace {

void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A one-shot gate a downloader waits at until the test opens it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // False when `stop` came first.
    bool wait(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
};

// A downloader whose behaviour each test writes.
class ScriptedDownloader : public ModelDownloading {
public:
    using Body = std::function<fs::path(const SpeechModelDescriptor&, const ProgressCallback&, std::stop_token)>;
    explicit ScriptedDownloader(Body body)
        : body_(std::move(body))
    {
    }
    fs::path download(const SpeechModelDescriptor& d, const ProgressCallback& progress, std::stop_token stop) override
    {
        return body_(d, progress, std::move(stop));
    }

private:
    Body body_;
};

SpeechModelDescriptor model(const std::string& id, const std::string& variant, std::int64_t bytes = 100)
{
    return {id, variant, bytes, false, false, std::nullopt, std::nullopt};
}

std::vector<SpeechModelDescriptor> testCatalog()
{
    auto system = model("apple-speech", "apple-speech", 0);
    system.isSystemProvided = true;
    auto bundled = model("diar-segmentation", "seg");
    bundled.isBundled = true;
    bundled.sourceFiles = std::vector<std::string>{"model.onnx"};
    return {model("base", "openai_whisper-base"), system, bundled, model("paraformer-large", "paraformer")};
}

struct Recorder {
    std::vector<ModelLibraryEvent> events;
    ModelLibrary::EventCallback callback()
    {
        return [this](const ModelLibraryEvent& e) { events.push_back(e); };
    }
    [[nodiscard]] bool has(ModelLibraryEvent::Kind kind) const
    {
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
    }
};

// The library over a temporary store, a queue for its main thread and
// whatever downloader the test gives.
struct Fixture {
    TempDir dir;
    MainQueue queue;
    Recorder recorder;
    std::unique_ptr<ModelLibrary> library;

    fs::path store() const { return dir / "Models"; }
    fs::path staging() const { return dir / "Staging"; }
    fs::path bundle() const { return dir / "BundledModels"; }

    void make(std::shared_ptr<ModelDownloading> downloader, std::vector<SpeechModelDescriptor> catalog = testCatalog())
    {
        std::unordered_map<SpeechModelID, fs::path> bundled{{"diar-segmentation", bundle() / "seg"}};
        library = std::make_unique<ModelLibrary>(std::move(catalog), store(), bundled, std::move(downloader),
                                                 queue.executor());
        library->setOnEvent(recorder.callback());
    }
    void makeSimulated(int steps = 4, std::chrono::nanoseconds delay = 1ms)
    {
        make(std::make_shared<SimulatedModelDownloader>(staging(), steps, delay));
    }
    // Drains the queue until the download task of `id` has ended.
    bool settle(const SpeechModelID& id)
    {
        return queue.runUntil([&] { return !library->hasDownloadTask(id); });
    }
};

} // namespace

TEST(ModelFoldersTest, PlainFolderNames)
{
    const std::pair<const char*, bool> cases[] = {
        {"openai_whisper-base", true}, {"a b", true},   {"", false},        {".", false},   {"..", false},
        {"../x", false},               {"a/b", false},  {"/abs", false},    {".hidden", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(isPlainFolderName(name), plain) << name;
    EXPECT_FALSE(isPlainFolderName(std::string_view("a\0b", 3)));

    TempDir dir;
    writeFile(dir / "inner/keep.txt", "x");
    writeFile(dir / "outside.txt", "x");
    EXPECT_FALSE(removeInside(dir / "inner", ".."));
    EXPECT_FALSE(removeInside(dir / "inner", ""));
    EXPECT_FALSE(removeInside("", "inner"));
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));
    EXPECT_TRUE(removeInside(dir.path(), "inner"));
    EXPECT_FALSE(fs::exists(dir / "inner"));
    EXPECT_TRUE(removeInside(dir.path(), "missing"));
}

TEST(ModelFoldersTest, VisibleEntriesAndSize)
{
    TempDir dir;
    EXPECT_FALSE(hasVisibleEntries(dir / "missing"));
    fs::create_directories(dir / "empty");
    EXPECT_FALSE(hasVisibleEntries(dir / "empty"));
    writeFile(dir / "hidden/.DS_Store", "abc");
    EXPECT_FALSE(hasVisibleEntries(dir / "hidden"));
    writeFile(dir / "file", "abc");
    EXPECT_FALSE(hasVisibleEntries(dir / "file"));
    writeFile(dir / "full/a.bin", std::string(10, 'a'));
    writeFile(dir / "full/sub/b.bin", std::string(5, 'b'));
    writeFile(dir / "full/.hidden", std::string(2, 'c'));
    fs::create_symlink(dir / "file", dir / "full/link");
    EXPECT_TRUE(hasVisibleEntries(dir / "full"));
    EXPECT_EQ(directorySize(dir / "full"), 17);
    EXPECT_EQ(directorySize(dir / "missing"), 0);
}

TEST(ModelLibraryTest, ProbesSystemBundledStoreInOrder)
{
    Fixture f;
    // Store: base empty but for a hidden file; paraformer with files.
    writeFile(f.store() / "openai_whisper-base/.partial", "x");
    writeFile(f.store() / "paraformer/model.onnx", std::string(42, 'p'));
    // The bundled model's bundle folder is missing but the store has it.
    writeFile(f.store() / "seg/model.onnx", std::string(7, 's'));
    f.make(nullptr);

    EXPECT_EQ(f.library->state("base"), ModelInstallState::notInstalled());
    EXPECT_EQ(f.library->state("apple-speech"),
              ModelInstallState::installed({ModelLibrary::systemModelLocation(), 0, true}));
    EXPECT_EQ(f.library->state("paraformer-large"),
              ModelInstallState::installed({f.store() / "paraformer", 42, false}));
    EXPECT_EQ(f.library->state("diar-segmentation"), ModelInstallState::installed({f.store() / "seg", 7, false}));
    EXPECT_EQ(f.library->state("never-recorded"), ModelInstallState::notInstalled());
    EXPECT_EQ(f.library->location("paraformer-large"), f.store() / "paraformer");
    EXPECT_EQ(f.library->location("base"), std::nullopt);
    ASSERT_EQ(f.library->installedModels().size(), 3u);
    EXPECT_EQ(f.library->installedModels()[0].id, SpeechModelID("apple-speech"));

    // A valid bundle folder wins over the store copy.
    writeFile(f.bundle() / "seg/model.onnx", std::string(9, 'b'));
    f.library->refresh();
    EXPECT_EQ(f.library->state("diar-segmentation"), ModelInstallState::installed({f.bundle() / "seg", 9, true}));
    EXPECT_TRUE(f.recorder.events.empty());
}

TEST(ModelLibraryTest, UnsafeVariantIsNeverProbedOrDownloaded)
{
    Fixture f;
    writeFile(f.dir / "escape/model.bin", "x"); // what "../escape" would point at
    auto library = std::make_unique<ModelLibrary>(std::vector{model("evil", "../escape")}, f.store(),
                                                  std::unordered_map<SpeechModelID, fs::path>{},
                                                  std::make_shared<SimulatedModelDownloader>(f.staging(), 1, 1ms),
                                                  f.queue.executor());
    Recorder recorder;
    library->setOnEvent(recorder.callback());
    EXPECT_EQ(library->state("evil"), ModelInstallState::notInstalled());
    library->download("evil");
    ASSERT_TRUE(f.queue.runUntil([&] { return !library->hasDownloadTask("evil"); }));
    EXPECT_EQ(library->state("evil").kind(), Kind::failed);
    EXPECT_TRUE(fs::exists(f.dir / "escape/model.bin"));
}

TEST(ModelLibraryTest, SimulatedDownloadInstallsWithEventsInOrder)
{
    Fixture f;
    f.makeSimulated(4);
    f.library->download("base");
    EXPECT_EQ(f.library->state("base"), ModelInstallState::downloading(0));
    ASSERT_TRUE(f.settle("base"));

    const fs::path target = f.store() / "openai_whisper-base";
    const auto installed = ModelInstallState::installed({target, 100, false});
    const std::vector<ModelLibraryEvent> expected{
        ModelLibraryEvent::stateChanged("base", ModelInstallState::downloading(0)),
        ModelLibraryEvent::stateChanged("base", ModelInstallState::downloading(0.25)),
        ModelLibraryEvent::stateChanged("base", ModelInstallState::downloading(0.5)),
        ModelLibraryEvent::stateChanged("base", ModelInstallState::downloading(0.75)),
        ModelLibraryEvent::stateChanged("base", ModelInstallState::downloading(1)),
        ModelLibraryEvent::stateChanged("base", ModelInstallState::installing()),
        ModelLibraryEvent::stateChanged("base", installed),
        ModelLibraryEvent::installed("base"),
    };
    EXPECT_EQ(f.recorder.events, expected);
    EXPECT_EQ(fs::file_size(target / "weights.bin"), 100u);
    EXPECT_FALSE(fs::exists(f.staging() / "sim-openai_whisper-base"));
    EXPECT_FALSE(fs::exists(f.store() / ".installing-openai_whisper-base"));

    // Installed, downloading and unknown models are not downloaded again.
    f.recorder.events.clear();
    f.library->download("base");
    f.library->download("nope");
    f.library->download("apple-speech");
    EXPECT_FALSE(f.library->hasDownloadTask("base"));
    EXPECT_TRUE(f.recorder.events.empty());

    // Uninstall, then the next start sees nothing.
    f.library->uninstall("base");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(f.recorder.events,
              (std::vector{ModelLibraryEvent::stateChanged("base", ModelInstallState::notInstalled()),
                           ModelLibraryEvent::uninstalled("base")}));
}

TEST(ModelLibraryTest, ProgressIsMonotonicClampedAndThrottled)
{
    struct Case {
        std::vector<double> reports;
        std::vector<double> published; // after the initial 0
    };
    const Case cases[] = {
        {{0.001, 0.004, 0.006}, {0.006}},
        {{0.006, 0.003}, {0.006}},
        {{0.5, 0.504, 0.505}, {0.5, 0.505}},
        {{1.2, 1.0}, {1.0, 1.0}},
        {{std::nan(""), 0.2}, {0.2}},
        {{0.999, 1.0}, {0.999, 1.0}},
    };
    for (const auto& c : cases) {
        Fixture f;
        Gate reported, finish;
        f.make(std::make_shared<ScriptedDownloader>([&](auto&, const auto& progress, std::stop_token stop) -> fs::path {
            for (double r : c.reports)
                progress(r);
            reported.open();
            finish.wait(stop);
            throw DownloadCancelled();
        }));
        f.library->download("base");
        ASSERT_TRUE(reported.wait({}));
        f.queue.drain(); // every report has been posted; apply them all
        std::vector<double> published;
        for (size_t i = 1; i < f.recorder.events.size(); ++i)
            published.push_back(f.recorder.events[i].state.progress());
        EXPECT_EQ(published, c.published) << "reports[0]=" << c.reports[0];
        f.library->cancelDownload("base");
        ASSERT_TRUE(f.settle("base"));
    }
}

TEST(ModelLibraryTest, LateProgressAfterInstallIsDropped)
{
    Fixture f;
    ModelDownloading::ProgressCallback kept;
    f.make(std::make_shared<ScriptedDownloader>([&](const auto& d, const auto& progress, auto) {
        kept = progress;
        writeFile(f.staging() / d.variant / "model.bin", "m");
        return f.staging() / d.variant;
    }));
    f.library->download("base");
    ASSERT_TRUE(f.settle("base"));
    ASSERT_TRUE(f.library->state("base").isInstalled());
    const auto count = f.recorder.events.size();
    kept(0.5); // a report after the return
    f.queue.drain();
    EXPECT_EQ(f.recorder.events.size(), count);
    EXPECT_TRUE(f.library->state("base").isInstalled());
}

TEST(ModelLibraryTest, CancellationIsNeverAFailure)
{
    enum class Ending { honoursStop, throwsOtherError, returnsAnyway };
    for (Ending ending : {Ending::honoursStop, Ending::throwsOtherError, Ending::returnsAnyway}) {
        Fixture f;
        Gate started;
        f.make(std::make_shared<ScriptedDownloader>([&](const auto& d, auto&, std::stop_token stop) -> fs::path {
            started.open();
            Gate never;
            never.wait(stop); // returns once cancelled
            switch (ending) {
            case Ending::honoursStop:
                throw DownloadCancelled();
            case Ending::throwsOtherError:
                throw std::runtime_error("connection reset");
            case Ending::returnsAnyway:
                writeFile(f.staging() / d.variant / "model.bin", "m");
                return f.staging() / d.variant;
            }
            return {};
        }));
        f.library->download("base");
        ASSERT_TRUE(started.wait({}));
        f.library->cancelDownload("base");
        EXPECT_TRUE(f.library->state("base").isDownloading()); // until the flow ends
        ASSERT_TRUE(f.settle("base"));
        EXPECT_EQ(f.library->state("base"), ModelInstallState::notInstalled());
        EXPECT_EQ(f.recorder.events.back(), ModelLibraryEvent::downloadCancelled("base"));
        EXPECT_FALSE(f.recorder.has(ModelLibraryEvent::Kind::failed));
        EXPECT_FALSE(fs::exists(f.store() / "openai_whisper-base"));
    }
}

TEST(ModelLibraryTest, SimulatedCancelRemovesStagedFolder)
{
    Fixture f;
    f.makeSimulated(40, 50ms);
    f.library->download("paraformer-large");
    ASSERT_TRUE(f.queue.runUntil([&] { return fs::exists(f.staging() / "sim-paraformer"); }, 5s));
    f.library->cancelDownload("paraformer-large");
    ASSERT_TRUE(f.settle("paraformer-large"));
    EXPECT_EQ(f.recorder.events.back(), ModelLibraryEvent::downloadCancelled("paraformer-large"));
    EXPECT_FALSE(fs::exists(f.staging() / "sim-paraformer"));

    // And it starts again from the beginning.
    f.library->download("paraformer-large");
    EXPECT_EQ(f.library->state("paraformer-large"), ModelInstallState::downloading(0));
    f.library->cancelDownload("paraformer-large");
    ASSERT_TRUE(f.settle("paraformer-large"));
}

TEST(ModelLibraryTest, FailureCarriesTheErrorsReasonAndCanBeRetried)
{
    Fixture f;
    int calls = 0;
    f.make(std::make_shared<ScriptedDownloader>([&](const auto& d, auto&, auto) -> fs::path {
        if (++calls == 1)
            throw MultiSourceError::httpStatus("list repo", 404);
        writeFile(f.staging() / d.variant / "model.bin", "m");
        return f.staging() / d.variant;
    }));
    f.library->download("base");
    ASSERT_TRUE(f.settle("base"));
    const ErrorInfo failure{ErrorReason::downloadHttpStatus, {"404", "list repo"}, {}};
    EXPECT_EQ(f.library->state("base"), ModelInstallState::failed(failure));
    EXPECT_EQ(f.recorder.events.back(), ModelLibraryEvent::failed("base", failure));

    f.library->download("base");
    EXPECT_EQ(f.library->state("base"), ModelInstallState::downloading(0));
    ASSERT_TRUE(f.settle("base"));
    EXPECT_TRUE(f.library->state("base").isInstalled());
}

TEST(ModelLibraryTest, EventHandlerMayStartTheNextDownload)
{
    Fixture f;
    std::atomic<int> calls = 0;
    f.make(std::make_shared<ScriptedDownloader>([&](const auto& d, auto&, auto) -> fs::path {
        if (++calls == 1)
            throw std::runtime_error("timeout");
        writeFile(f.staging() / d.variant / "model.bin", "m");
        return f.staging() / d.variant;
    }));
    // A handler that retries at once, from inside the failure's events.
    f.library->setOnEvent([&](const ModelLibraryEvent& e) {
        f.recorder.events.push_back(e);
        if (e.kind == ModelLibraryEvent::Kind::failed)
            f.library->download(e.id);
    });
    f.library->download("base");
    ASSERT_TRUE(f.queue.runUntil([&] { return f.library->state("base").isInstalled(); }, 5s))
        << describe(f.library->state("base"));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(f.library->hasDownloadTask("base"));
}

TEST(ModelLibraryTest, DownloadThatBroughtNoFilesIsAFailureNotAnInstallation)
{
    // Empty, or holding only hidden entries, which no probe takes for a model.
    for (const bool hiddenOnly : {false, true}) {
        Fixture f;
        f.make(std::make_shared<ScriptedDownloader>([&](const auto& d, auto&, auto) {
            fs::create_directories(f.staging() / d.variant);
            if (hiddenOnly)
                writeFile(f.staging() / d.variant / ".gitattributes", "x");
            return f.staging() / d.variant;
        }));
        f.library->download("base");
        ASSERT_TRUE(f.settle("base"));
        const ModelInstallState state = f.library->state("base");
        ASSERT_EQ(state.kind(), ModelInstallState::Kind::failed) << describe(state);
        EXPECT_EQ(state.failure()->reason, ErrorReason::modelDownloadEmpty) << describe(*state.failure());
        EXPECT_EQ(f.recorder.events.back(), ModelLibraryEvent::failed("base", *state.failure()));
        for (const auto& e : f.recorder.events)
            EXPECT_NE(e.kind, ModelLibraryEvent::Kind::installed);
        EXPECT_FALSE(fs::exists(f.store() / "openai_whisper-base"));
    }
}

namespace {
// A temporary folder on another file system than the store's, so moving
// between them falls back to copying. nullopt when the machine has none.
std::optional<fs::path> otherFileSystemDir(const fs::path& than)
{
    struct stat a {}, b {};
    if (stat("/dev/shm", &a) != 0 || stat(than.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        return std::nullopt;
    std::string pattern = "/dev/shm/lodra-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return fs::path(pattern);
}
} // namespace

TEST(ModelLibraryTest, InstallAcrossFileSystemsCopiesOrKeepsTheOldModel)
{
    Fixture f;
    auto other = otherFileSystemDir(f.dir.path());
    if (!other)
        GTEST_SKIP() << "no second file system at /dev/shm";
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{*other};

    bool unCopyable = false;
    Gate proceed;
    f.make(std::make_shared<ScriptedDownloader>([&](const auto& d, auto&, std::stop_token stop) {
        proceed.wait(stop);
        const fs::path staged = *other / d.variant;
        writeFile(staged / "model.bin", "new");
        if (unCopyable)
            mkfifo((staged / "pipe").c_str(), 0600); // copying a FIFO fails
        return staged;
    }));

    // First: a plain copy from the other file system.
    f.library->download("base");
    proceed.open();
    ASSERT_TRUE(f.settle("base"));
    const fs::path target = f.store() / "openai_whisper-base";
    ASSERT_TRUE(f.library->state("base").isInstalled());
    EXPECT_EQ(readFile(target / "model.bin"), "new");
    EXPECT_FALSE(fs::exists(*other / "openai_whisper-base"));

    // Then: a copy that fails half-way while an old model sits in the store.
    // The old model stays whole and no partial folder is left to be probed.
    writeFile(f.store() / "paraformer/model.onnx", "old");
    writeFile(f.store() / "paraformer/tokens.txt", "old tokens");
    fs::rename(f.store() / "paraformer", f.dir / "aside"); // not installed when the download starts…
    f.library->refresh();
    unCopyable = true;
    f.library->download("paraformer-large");
    fs::rename(f.dir / "aside", f.store() / "paraformer"); // …but present when it installs
    ASSERT_TRUE(f.settle("paraformer-large"));
    const auto state = f.library->state("paraformer-large");
    ASSERT_EQ(state.kind(), Kind::failed) << describe(state);
    EXPECT_EQ(state.failure()->reason, ErrorReason::fileSystem) << describe(state);
    EXPECT_NE(state.failure()->detail.find("cannot copy"), std::string::npos) << describe(state);
    EXPECT_EQ(readFile(f.store() / "paraformer/model.onnx"), "old");
    EXPECT_EQ(readFile(f.store() / "paraformer/tokens.txt"), "old tokens");
    EXPECT_FALSE(fs::exists(f.store() / "paraformer/pipe"));
    EXPECT_FALSE(fs::exists(f.store() / ".installing-paraformer"));
}

TEST(ModelLibraryTest, InstallReplacesLeftoverFolderInOneStep)
{
    Fixture f;
    f.make(std::make_shared<ScriptedDownloader>([&](const auto& d, auto&, auto) {
        // Meanwhile something left files in the store folder.
        writeFile(f.store() / d.variant / "stale.bin", "stale");
        writeFile(f.staging() / d.variant / "model.bin", "new");
        return f.staging() / d.variant;
    }));
    f.library->download("base");
    ASSERT_TRUE(f.settle("base"));
    const fs::path target = f.store() / "openai_whisper-base";
    ASSERT_TRUE(f.library->state("base").isInstalled());
    EXPECT_EQ(readFile(target / "model.bin"), "new");
    EXPECT_FALSE(fs::exists(target / "stale.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.store()), fs::directory_iterator()), 1);
}

TEST(ModelLibraryTest, CrashBetweenStepsLeavesNoHalfModel)
{
    Fixture f;
    // A crash while the new files were coming in: a hidden folder, no model.
    writeFile(f.store() / ".installing-openai_whisper-base/model.bin", "half");
    // A crash after the old model was moved aside, before the new one arrived.
    writeFile(f.store() / ".replaced-paraformer/model.onnx", "old");
    // A crash after the swap: the new model is in place, the old one aside.
    writeFile(f.store() / "seg/model.onnx", "new");
    writeFile(f.store() / ".replaced-seg/model.onnx", "old");
    // Leftovers of the downloader's own staging are never looked at.
    writeFile(f.staging() / "sim-openai_whisper-base/weights.bin", "w");
    f.makeSimulated();

    EXPECT_EQ(f.library->state("base"), ModelInstallState::notInstalled());
    EXPECT_FALSE(fs::exists(f.store() / ".installing-openai_whisper-base"));
    EXPECT_TRUE(f.library->state("paraformer-large").isInstalled());
    EXPECT_EQ(readFile(f.store() / "paraformer/model.onnx"), "old");
    EXPECT_EQ(readFile(f.store() / "seg/model.onnx"), "new");
    EXPECT_FALSE(fs::exists(f.store() / ".replaced-seg"));
}

TEST(ModelLibraryTest, UninstallRefusals)
{
    Fixture f;
    writeFile(f.store() / "seg/model.onnx", "s"); // bundled model served from the store
    Gate never;
    f.make(std::make_shared<ScriptedDownloader>([&](auto&, auto&, std::stop_token stop) -> fs::path {
        never.wait(stop);
        throw DownloadCancelled();
    }));
    f.library->download("paraformer-large");

    const std::pair<const char*, ModelLibraryError> cases[] = {
        {"nope", ModelLibraryError::notInCatalog("nope")},
        {"apple-speech", ModelLibraryError::cannotUninstallBundledModel("apple-speech")},
        {"diar-segmentation", ModelLibraryError::cannotUninstallBundledModel("diar-segmentation")},
        {"base", ModelLibraryError::notInstalled("base")},
        {"paraformer-large", ModelLibraryError::notInstalled("paraformer-large")},
    };
    f.recorder.events.clear();
    for (const auto& [id, expected] : cases) {
        try {
            f.library->uninstall(id);
            ADD_FAILURE() << id << " was uninstalled";
        } catch (const ModelLibraryError& error) {
            EXPECT_EQ(error, expected) << id;
        }
    }
    EXPECT_TRUE(f.recorder.events.empty());
    EXPECT_TRUE(fs::exists(f.store() / "seg/model.onnx"));
    f.library->cancelDownload("paraformer-large");
    ASSERT_TRUE(f.settle("paraformer-large"));
}

TEST(ModelLibraryTest, RemoveRedundantDownloadsOnlyWhenTheBundleServes)
{
    {
        Fixture f;
        writeFile(f.store() / "seg/model.onnx", "s");
        f.make(nullptr);
        f.library->removeRedundantDownloads();
        EXPECT_TRUE(fs::exists(f.store() / "seg/model.onnx")); // the store copy is what serves
    }
    {
        Fixture f;
        writeFile(f.store() / "seg/model.onnx", "s");
        writeFile(f.bundle() / "seg/model.onnx", "b");
        f.make(nullptr);
        f.library->removeRedundantDownloads();
        EXPECT_FALSE(fs::exists(f.store() / "seg"));
        EXPECT_TRUE(fs::exists(f.bundle() / "seg/model.onnx"));
        EXPECT_TRUE(f.recorder.events.empty());
        EXPECT_TRUE(f.library->state("diar-segmentation").installedModel()->isBundled);
    }
}

TEST(ModelLibraryTest, DestroyingTheLibraryStopsItsDownloads)
{
    Fixture f;
    f.makeSimulated(1000, 50ms);
    f.library->download("base");
    f.library->download("paraformer-large");
    ASSERT_TRUE(f.queue.runUntil([&] { return fs::exists(f.staging() / "sim-paraformer"); }, 5s));
    const auto start = std::chrono::steady_clock::now();
    f.library.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s); // not the downloads' whole length
    f.queue.drain(); // work posted by the ended downloads does nothing
    EXPECT_FALSE(fs::exists(f.staging() / "sim-paraformer"));
}

TEST(ModelLibraryTest, DefaultFoldersFollowXdgDataHome)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    const char* savedHome = std::getenv("HOME");
    const std::string keepHome = savedHome ? savedHome : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(ModelLibrary::defaultStoreRoot("Lodra"), fs::path("/data/home/Lodra/Models"));
    EXPECT_EQ(ModelLibrary::defaultStagingRoot("Lodra"), fs::path("/data/home/Lodra/Staging"));
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(ModelLibrary::defaultStoreRoot("Lodra"), fs::path("/home/u/.local/share/Lodra/Models"));
    if (savedHome)
        setenv("HOME", keepHome.c_str(), 1);
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
