#pragma once
// A store over a temporary settings file and data folder, with recording
// fakes for the parts other areas provide and a downloader the test drives.
#include "Lodra/app/app_store.h"
#include "Lodra/core/background.h"
#include "Lodra/records/record_store.h"
#include "support/qt_wait.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

namespace lodra::test {

namespace fs = std::filesystem;

// What the fakes saw, in order.
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    [[nodiscard]] long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

class FakeEngine final : public LiveTranscriptionEngine {
public:
    explicit FakeEngine(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void start(const LiveEngineContext& context, EventHandler) override
    {
        log_->add("engine.start");
        started.push_back(context);
    }
    void pause() override {}
    void resume() override {}
    void stop() override { log_->add("engine.stop"); }
    void prewarm(const LiveEngineContext& context) override
    {
        log_->add("engine.prewarm");
        prewarmed.push_back(context);
    }
    std::vector<LiveEngineContext> prewarmed;
    std::vector<LiveEngineContext> started;

private:
    std::shared_ptr<CallLog> log_;
};

class FakeHotkeyMonitor final : public GlobalHotkeyMonitor {
public:
    explicit FakeHotkeyMonitor(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    [[nodiscard]] HotkeySpec spec() const override { return spec_; }
    void setSpec(const HotkeySpec& spec) override { spec_ = spec; }
    void setOnTrigger(std::function<void()> onTrigger) override { trigger = std::move(onTrigger); }
    void setSuspended(bool suspended) override { suspended_ = suspended; }
    [[nodiscard]] bool isSuspended() const override { return suspended_; }
    [[nodiscard]] bool hasTap() const override { return tap; }
    bool start() override
    {
        log_->add("hotkey.start");
        tap = true;
        tapEnabled = true;
        return true;
    }
    void stop() override
    {
        log_->add("hotkey.stop");
        tap = false;
    }
    [[nodiscard]] bool isTapEnabled() const override { return tapEnabled; }
    void enableTap() override
    {
        log_->add("hotkey.enableTap");
        tapEnabled = true;
    }
    std::function<void()> trigger;
    bool tap = false;
    bool tapEnabled = false;

private:
    std::shared_ptr<CallLog> log_;
    HotkeySpec spec_ = HotkeySpec::defaultSpec();
    bool suspended_ = false;
};

class FakeDictation final : public DictationController {
public:
    explicit FakeDictation(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void setContextProvider(ContextProvider p) override { contextProvider = std::move(p); }
    void setStyleProvider(StyleProvider p) override { styleProvider = std::move(p); }
    void setOnComplete(CompletionHandler h) override { onComplete = std::move(h); }
    void setOnFailure(FailureHandler h) override { onFailure = std::move(h); }
    void toggle() override { log_->add("dictation.toggle"); }
    void cancel() override { log_->add("dictation.cancel"); }
    ContextProvider contextProvider;
    StyleProvider styleProvider;
    CompletionHandler onComplete;
    FailureHandler onFailure;

private:
    std::shared_ptr<CallLog> log_;
};

class FakeTrust final : public AccessibilityTrust {
public:
    explicit FakeTrust(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    [[nodiscard]] bool isTrusted() const override
    {
        ++checks;
        return trusted;
    }
    void prompt() override { log_->add("trust.prompt"); }
    bool trusted = false;
    mutable int checks = 0;

private:
    std::shared_ptr<CallLog> log_;
};

class FakeUpdates final : public UpdateController {
public:
    explicit FakeUpdates(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    void setOnManualCheckResult(std::function<void(ManualCheckResult)> h) override { onResult = std::move(h); }
    void setOnPhaseChanged(std::function<void()> h) override { onPhaseChanged = std::move(h); }
    void startUpdater() override { log_->add("updates.start"); }
    [[nodiscard]] Phase phase() const override { return current; }
    void performPrimaryAction() override { log_->add("updates.primaryAction"); }
    void checkNow() override { log_->add("updates.checkNow"); }
    [[nodiscard]] UpdatePrompt* prompt() override { return &promptState; }
    void setPhase(Phase phase)
    {
        current = std::move(phase);
        if (onPhaseChanged)
            onPhaseChanged();
    }
    std::function<void(ManualCheckResult)> onResult;
    std::function<void()> onPhaseChanged;
    Phase current;
    UpdatePrompt promptState; // the update window's state, set by tests

private:
    std::shared_ptr<CallLog> log_;
};

// Records which models were asked for; each download waits until the test
// releases it, then stages a folder with one file (or fails).
class ScriptedDownloader final : public nerova::ModelDownloading {
public:
    explicit ScriptedDownloader(fs::path staging) : staging_(std::move(staging)) {}
    fs::path download(const nerova::SpeechModelDescriptor& d, const ProgressCallback&, std::stop_token stop) override
    {
        std::unique_lock lock(mutex_);
        requested_.push_back(d.id.rawValue);
        cv_.notify_all();
        cv_.wait(lock, stop, [&] { return released_.contains(d.id.rawValue); });
        if (stop.stop_requested())
            throw nerova::DownloadCancelled();
        if (failing_.contains(d.id.rawValue))
            throw std::runtime_error("hub said no");
        const fs::path folder = staging_ / d.variant;
        fs::create_directories(folder);
        std::ofstream(folder / "model.onnx") << "weights";
        return folder;
    }
    void release(const std::string& id, bool fail = false)
    {
        std::lock_guard lock(mutex_);
        released_.insert(id);
        if (fail)
            failing_.insert(id);
        cv_.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(mutex_);
        for (const auto& id : requested_)
            released_.insert(id);
        releaseEverything_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> requested()
    {
        std::lock_guard lock(mutex_);
        return requested_;
    }
    ~ScriptedDownloader() override { releaseAll(); }

private:
    fs::path staging_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::vector<std::string> requested_;
    std::set<std::string> released_;
    std::set<std::string> failing_;
    bool releaseEverything_ = false;
};

class FakeDialogs final : public FileDialogs {
public:
    void chooseSaveFile(const FileDialogRequest& request, Answer answer) override
    {
        remember(request);
        answer(saveAnswer);
    }
    void chooseFolder(const FileDialogRequest& request, Answer answer) override
    {
        remember(request);
        answer(folderAnswer);
    }
    void chooseFiles(const FileDialogRequest& request, FilesAnswer answer) override
    {
        remember(request);
        answer(filesAnswer);
    }
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    QStringList filesAnswer;
    // The last request, and its folder, proposed name and accept label.
    FileDialogRequest last;
    QString lastFolder, lastName, lastLabel;

private:
    void remember(const FileDialogRequest& request)
    {
        last = request;
        lastFolder = request.folder;
        lastName = request.proposedName;
        lastLabel = request.acceptLabel;
    }
};

class StoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    FakeEngine* engine = nullptr;
    FakeHotkeyMonitor* hotkey = nullptr;
    FakeDictation* dictationFake = nullptr;
    FakeUpdates* updates = nullptr;
    std::shared_ptr<FakeTrust> trust = std::make_shared<FakeTrust>(log);
    std::shared_ptr<ScriptedDownloader> downloader;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    QDateTime clock = QDateTime(QDate(2026, 3, 10), QTime(14, 5, 0));
    std::unique_ptr<AppStore> store;
    std::optional<QString> feedOverride; // what the update controller was made with
    // The program that tries models out (empty: no trial runs) and its time limit.
    QString probeProgram;
    std::chrono::milliseconds probeTimeout{60'000};
    // Runs on the services just before the store is made (a test's own parts).
    std::function<void(AppServices&)> adjustServices;
    std::function<void(AppStoreOptions&)> adjustOptions;

    // The store goes first, and what it left running (writes of records
    // and recordings) ends before the folder goes: a write after that would
    // make the folder again, and leave it.
    void TearDown() override
    {
        store.reset();
        waitForBackgroundWork(60'000);
    }

    [[nodiscard]] QString settingsPath() const { return QString::fromStdString((dir.path() / "config" / "settings.json").string()); }
    [[nodiscard]] fs::path dataRoot() const { return dir.path() / "data" / "Lodra"; }
    [[nodiscard]] fs::path documents() const { return dir.path() / "Documents"; }

    void writeSettings(const std::string& json)
    {
        fs::create_directories(dir.path() / "config");
        std::ofstream(dir.path() / "config" / "settings.json") << json;
    }

    // A downloaded model: a folder with one file in "Models".
    void installModel(const std::string& variant)
    {
        fs::create_directories(dataRoot() / "Models" / variant);
        std::ofstream(dataRoot() / "Models" / variant / "model.onnx") << std::string(1024, 'x');
    }

    // How long a toast shows (a screenshot wants it to stay).
    int toastDurationMs = 200;
    // How long a toast shows at least before a newer one takes its place;
    // 0 here, so a test reads the newest toast at once (the toast tests set
    // one of their own).
    int toastMinimumMs = 0;

    AppStore& makeStore(QStringList arguments = {}, bool injectEngine = true)
    {
        AppStoreOptions options;
        options.settings = std::make_shared<JsonFileSettings>(settingsPath());
        options.dataRoot = QString::fromStdString(dataRoot().string());
        options.documentsDir = QString::fromStdString(documents().string());
        options.arguments = arguments;
        options.now = [this] { return clock; };
        options.toastDurationMs = toastDurationMs;
        options.toastMinimumMs = toastMinimumMs;
        options.tickIntervalMs = 3600 * 1000; // the tests call tick() themselves
        AppServices s = AppServices::inert();
        s.makeHotkeyMonitor = [this] {
            auto m = std::make_unique<FakeHotkeyMonitor>(log);
            hotkey = m.get();
            return m;
        };
        s.makeDictationController = [this](LiveTranscriptionEngine&) {
            auto d = std::make_unique<FakeDictation>(log);
            dictationFake = d.get();
            return d;
        };
        s.makeUpdateController = [this](const std::optional<QString>& feed, std::shared_ptr<Settings>) {
            feedOverride = feed;
            auto u = std::make_unique<FakeUpdates>(log);
            updates = u.get();
            return u;
        };
        s.makeDownloader = [this](bool, const fs::path& staging) {
            downloader = std::make_shared<ScriptedDownloader>(staging);
            return downloader;
        };
        s.accessibility = trust;
        s.dialogs = dialogs;
        s.modelProbeProgram = probeProgram;
        s.modelProbeTimeout = probeTimeout;
        if (injectEngine) {
            auto e = std::make_unique<FakeEngine>(log);
            engine = e.get();
            options.engine = std::move(e);
        } else {
            s.makeLiveEngine = [this](bool demo) {
                log->add(demo ? "make.demoEngine" : "make.realEngine");
                return std::make_unique<InertLiveEngine>();
            };
        }
        if (adjustServices)
            adjustServices(s);
        options.services = std::move(s);
        if (adjustOptions)
            adjustOptions(options);
        store = std::make_unique<AppStore>(std::move(options));
        return *store;
    }

    // A fresh settings reader of the same file.
    [[nodiscard]] JsonFileSettings reread() const { return JsonFileSettings(settingsPath()); }

    TranscriptRecord record(QString title, std::optional<RecordOrigin> origin, QDateTime date,
                            std::optional<QString> audioFile = std::nullopt)
    {
        TranscriptRecord r;
        r.id = QUuid::createUuid();
        r.title = std::move(title);
        r.date = date.toUTC();
        r.duration = 75;
        r.modelName = QStringLiteral("System Speech");
        r.origin = origin;
        r.audioFile = std::move(audioFile);
        r.segments = {{QStringLiteral("00:00"), 1, QStringLiteral("Hello")}, {QStringLiteral("00:04"), std::nullopt, QStringLiteral("world")}};
        return r;
    }

    void saveRecord(const TranscriptRecord& r) { RecordStore(dataRoot() / "Records").save(r); }
};

// A live session that says `text` and is stopped; the id of the record it
// opened (null when none opened).
inline QUuid runSession(AppStore& s, const QString& text)
{
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::final, text});
    s.tick();
    s.tick();
    s.live()->toggleRecording();
    s.live()->handleEvent({LiveEvent::Kind::finished});
    EXPECT_FALSE(s.live()->recording());
    const auto& shown = s.records()->actions()->selectedRecord();
    return shown ? shown->id : QUuid();
}

} // namespace lodra::test
