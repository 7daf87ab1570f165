// What the toasts of the start-up and of the settings say, and that each one
// reaches the screen: the speaker-separation fetch that fails (offline, or
// without the engines' module) and what it promises, a missing part told
// together with it, the settings that the disk refuses, and a settings
// change that is still waiting for another Lodra's lock as the program quits.
#include "store_fixture.h"

#include "Lodra/core/error_text.h"
#include "support/settings_lock_holder.h"
#include "support/toast_log.h"

#include <QElapsedTimer>

using namespace lodra;
using namespace lodra::test;

namespace {

// Fails every download at once with `reason` (and `args`), and counts them.
class FailingDownloader final : public nerova::ModelDownloading {
public:
    explicit FailingDownloader(nerova::ErrorReason reason, std::vector<std::string> args = {})
        : reason_(reason)
        , args_(std::move(args))
    {
    }
    fs::path download(const nerova::SpeechModelDescriptor& d, const ProgressCallback&, std::stop_token) override
    {
        {
            std::lock_guard lock(mutex_);
            ++calls_[d.id.rawValue];
        }
        throw nerova::Error(reason_, "no way to " + d.id.rawValue, args_);
    }
    int calls(const std::string& id)
    {
        std::lock_guard lock(mutex_);
        return calls_[id];
    }

private:
    nerova::ErrorReason reason_;
    std::vector<std::string> args_;
    std::mutex mutex_;
    std::map<std::string, int> calls_;
};

// Records the desktop notifications posted.
class RecordingNotifier final : public DoneNotifier {
public:
    void post(const QString& title, const QString& body) override { posted.emplace_back(title, body); }
    std::vector<std::pair<QString, QString>> posted;
};

} // namespace

class ToastsTest : public StoreTest {
protected:
    std::shared_ptr<FailingDownloader> failing;

    void failDownloadsWith(nerova::ErrorReason reason, std::vector<std::string> args = {})
    {
        failing = std::make_shared<FailingDownloader>(reason, std::move(args));
        adjustServices = [this](AppServices& s) {
            s.makeDownloader = [this](bool, const fs::path&) { return failing; };
        };
    }
};

// Speaker separation is on and its components cannot be fetched: the toast
// says that the next start tries again, and the next start does, with the
// switch still on. Without the engines' module the toast says so, and what
// is wrong with it (a library cut short is not "missing"), instead of
// blaming the network; in both languages.
TEST_F(ToastsTest, AFailedSpeakerSeparationFetchSaysWhatHappensAndTheNextStartDoesIt)
{
    const nerova::ModuleFileFault cutShort{nerova::ModuleFault::cutShort, "libwhisper.so.1", 4096, 7342792, {}};
    const nerova::ModuleFileFault otherBuild{nerova::ModuleFault::otherInterface, "libnerova-engines.so", 0, 0, {}};
    struct Case {
        const char* name;
        nerova::ErrorReason reason;
        std::vector<std::string> args;
        std::function<QString(const L10n&)> text;
    };
    const Case cases[] = {
        {"offline", nerova::ErrorReason::httpCannotConnect, {}, &L10n::toastDiarUnavailable},
        {"another download failure", nerova::ErrorReason::downloadAllSourcesUnreachable, {},
         &L10n::toastDiarUnavailable},
        {"the engines' library cut short", nerova::ErrorReason::enginesModuleUnavailable,
         nerova::moduleFaultArgs(cutShort), [&](const L10n& t) { return t.toastDiarNeedsEngines(cutShort); }},
        {"the engines' module of another build", nerova::ErrorReason::enginesModuleUnavailable,
         nerova::moduleFaultArgs(otherBuild), [&](const L10n& t) { return t.toastDiarNeedsEngines(otherBuild); }},
    };
    for (const Case& c : cases) {
        for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
            SCOPED_TRACE(std::string(c.name) + (language == UILanguage::en ? ", in English" : ", in Chinese"));
            fs::remove_all(dir.path() / "config");
            fs::remove_all(dataRoot());
            writeSettings(std::string(R"({"lodra.language": ")") + (language == UILanguage::en ? "en" : "zh") + "\"}");
            failDownloadsWith(c.reason, c.args);
            const QString expected = c.text(L10n::of(language));
            for (int start = 1; start <= 2; ++start) {
                SCOPED_TRACE("start " + std::to_string(start));
                AppStore& s = makeStore();
                QStringList toasts;
                QObject::connect(s.toaster(), &Toaster::changed, [&] {
                    if (s.toaster()->visible())
                        toasts.append(s.toaster()->text());
                });
                s.bootstrap();
                ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); })) << "nothing told";
                // Both components fail; one sentence for the pair.
                ASSERT_TRUE(waitUntil([&] {
                    return failing->calls("diar-segmentation") == start && failing->calls("diar-embedding") == start;
                }));
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                EXPECT_EQ(toasts, QStringList{expected});
                EXPECT_TRUE(s.preferences()->diarization()) << "the switch stays on";
                store.reset();
            }
            EXPECT_TRUE(reread().get(settingKeys::diarization));
        }
    }
    // Only the download's own failure speaks of fetching again later, and
    // neither blames the connection; the engines' toast words the fault as
    // what it is.
    for (const L10n* t : {&L10n::en(), &L10n::zh()}) {
        EXPECT_NE(t->toastDiarUnavailable, t->toastDiarNeedsEngines(cutShort));
        EXPECT_TRUE(t->toastDiarNeedsEngines(cutShort).contains(t->moduleFault(cutShort)));
    }
    EXPECT_FALSE(L10n::en().toastDiarNeedsEngines(cutShort).contains(QStringLiteral("online")));
    EXPECT_FALSE(L10n::en().toastDiarNeedsEngines(cutShort).contains(QStringLiteral("missing")));
    EXPECT_FALSE(L10n::zh().toastDiarNeedsEngines(cutShort).contains(QStringLiteral("缺")));
    EXPECT_FALSE(L10n::en().toastDiarUnavailable.contains(QStringLiteral("turn it on again")));
}

// The engines' module is missing at a start without network: the sentence
// about the module and the one about speaker separation both reach the
// screen, the module's first, and neither goes before its minimum (the
// module's sentence is long: its whole time).
TEST_F(ToastsTest, AMissingModuleAndAFailedFetchAtOneStartBothReachTheScreen)
{
    toastDurationMs = 400;
    toastMinimumMs = 300;
    const nerova::ModuleFileFault missing{nerova::ModuleFault::missing, "libnerova-engines.so", 0, 0, {}};
    failDownloadsWith(nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(missing));
    AppStore& s = makeStore();
    ToastLog recorder(*s.toaster());
    const QString engines = errorText(
        nerova::ErrorInfo{nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(missing), {}},
        UILanguage::en);
    // As the window loader does once the module failed to open.
    s.bootstrap();
    s.tellMissingPart(engines);
    ASSERT_TRUE(waitUntil([&] { return recorder.shown.size() >= 2 && !s.toaster()->visible(); }, 20'000))
        << recorder.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(recorder.texts(), (QStringList{engines, L10n::en().toastDiarNeedsEngines(missing)}));
    // A timer may fire up to 5% early.
    ASSERT_TRUE(recorder.shown[0].goneMs);
    EXPECT_GE(*recorder.shown[0].goneMs - recorder.shown[0].atMs, 3 * 400 * 95 / 100)
        << "the module's sentence was replaced before it could be read";
    ASSERT_TRUE(recorder.shown[1].goneMs);
    EXPECT_GE(*recorder.shown[1].goneMs - recorder.shown[1].atMs, 400 * 95 / 100);

    // A part found missing while the sentence shows joins it, in place.
    recorder.shown.clear();
    s.tellMissingPart(QStringLiteral("first part"));
    s.toaster()->show(QStringLiteral("something else"));
    s.tellMissingPart(QStringLiteral("second part"));
    EXPECT_EQ(s.toaster()->text(), QStringLiteral("first part\nsecond part"));
    ASSERT_TRUE(waitUntil([&] { return !s.toaster()->visible(); }, 20'000));
    EXPECT_EQ(recorder.texts(),
              (QStringList{"first part", "first part\nsecond part", "something else"}));

    // Waiting behind another toast, it is never dropped for the many that
    // follow it (of which only the newest few wait).
    recorder.shown.clear();
    s.toaster()->show(QStringLiteral("showing"));
    s.tellMissingPart(QStringLiteral("third part"));
    for (int i = 1; i <= 10; ++i)
        s.toaster()->show(QStringLiteral("burst %1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return !s.toaster()->visible(); }, 20'000));
    EXPECT_EQ(recorder.texts(), (QStringList{"showing", "third part", "burst 9", "burst 10"}));
}

// Producers that repeat at a high rate, as a session meets them through the
// store: the disk refusing and taking the recording by turns, the engine
// failing on segment after segment, and both at once. No more than a few
// toasts ever wait, so the user reads a few (a text said again while it
// shows only starts its time again), and the last says how things stand now.
TEST_F(ToastsTest, ToastsRaisedAtAHighRateWaitOnceAndEndOnHowThingsStand)
{
    toastDurationMs = 400;
    toastMinimumMs = 300;
    const QString failure = QStringLiteral("the decoder gave up on a segment");
    const auto disk = [](AppStore& s, int i) {
        LiveEvent event{i % 2 == 0 ? LiveEvent::Kind::diskTrouble : LiveEvent::Kind::diskRecovered};
        if (i % 2 == 0)
            event.diskError = std::make_error_code(std::errc::io_error);
        s.live()->handleEvent(event);
    };
    const auto engine = [&failure](AppStore& s, int) {
        LiveEvent event{LiveEvent::Kind::error, failure};
        event.failure = LiveFailure::engine;
        s.live()->handleEvent(event);
    };
    struct Case {
        const char* name;
        std::function<void(AppStore&, int)> raise;
        std::function<QString(const L10n&)> last;
    };
    const Case cases[] = {
        {"the disk refusing and taking the recording by turns", disk,
         [](const L10n& t) { return t.sessionAtRisk(nerova::DiskCause::ioError); }},
        {"the engine failing segment after segment", engine,
         [&failure](const L10n& t) { return t.toastEngineError(failure); }},
        {"both at once",
         [&](AppStore& s, int i) {
             engine(s, i);
             disk(s, i);
         },
         [](const L10n& t) { return t.sessionAtRisk(nerova::DiskCause::ioError); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStore& s = makeStore();
        ToastLog log(*s.toaster());
        s.live()->toggleRecording();
        int mostWaiting = 0;
        for (int i = 0; i <= 200; ++i) {
            c.raise(s, i);
            mostWaiting = std::max(mostWaiting, s.toaster()->waiting());
        }
        EXPECT_LE(mostWaiting, Toaster::maxWaiting);
        ASSERT_TRUE(log.waitIdle());
        QStringList read; // what the user reads, one entry per toast
        for (const QString& text : log.texts())
            if (read.isEmpty() || read.back() != text)
                read.append(text);
        ASSERT_FALSE(read.isEmpty());
        EXPECT_EQ(read.back().toStdString(), c.last(s.strings()).toStdString());
        EXPECT_LE(read.size(), 1 + Toaster::maxWaiting) << read.join(QStringLiteral(" | ")).toStdString();
        s.live()->handleEvent({LiveEvent::Kind::diskRecovered});
        s.toaster()->hide();
        store.reset();
    }
}

// The settings the disk refuses are told in the language the user has just
// chosen, and say they are saved once the disk allows (they are, by
// themselves).
TEST_F(ToastsTest, TheSettingsToastIsInTheLanguageNowChosen)
{
    for (const UILanguage chosen : {UILanguage::zh, UILanguage::en}) {
        SCOPED_TRACE(chosen == UILanguage::zh ? "to Chinese" : "to English");
        const UILanguage left = chosen == UILanguage::zh ? UILanguage::en : UILanguage::zh;
        fs::remove_all(dir.path() / "config");
        writeSettings(std::string(R"({"lodra.language": ")") + (left == UILanguage::en ? "en" : "zh") + "\"}");
        AppStore& s = makeStore();
        QStringList toasts;
        QObject::connect(s.toaster(), &Toaster::changed, [&] {
            if (s.toaster()->visible())
                toasts.append(s.toaster()->text());
        });
        const fs::path file = settingsPath().toStdString();
        fs::remove(file);
        fs::create_directories(file / "in the way"); // the file cannot be replaced
        s.preferences()->setLanguage(chosen);
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts, QStringList{L10n::of(chosen).settingsNotSaved(nerova::DiskCause::nameTaken)});
        // Saved by itself once the disk takes it.
        fs::remove_all(file);
        ASSERT_TRUE(waitUntil([&] { return fs::is_regular_file(file); }, 10'000));
        EXPECT_EQ(reread().stringValue(QStringLiteral("lodra.language")), rawValue(chosen));
        store.reset();
    }
}

// A settings change that another Lodra's lock holds back as the program
// quits: written when that process lets go within the bound; past it the
// user is told, in the interface's language, that it was not saved.
TEST_F(ToastsTest, AtQuitASettingsChangeHeldByAnotherLodraIsWrittenOrTold)
{
    struct Case {
        const char* name;
        int holdSeconds;
        std::chrono::milliseconds bound;
        bool saved;
    };
    const Case cases[] = {
        {"let go within the bound", 1, std::chrono::milliseconds(20'000), true},
        {"held past the bound", 600, std::chrono::milliseconds(800), false},
    };
    for (const Case& c : cases) {
        for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
            SCOPED_TRACE(std::string(c.name) + (language == UILanguage::en ? ", in English" : ", in Chinese"));
            fs::remove_all(dir.path() / "config");
            writeSettings(std::string(R"({"lodra.language": ")") + (language == UILanguage::en ? "en" : "zh") + "\"}");
            auto notifier = std::make_shared<RecordingNotifier>();
            adjustServices = [notifier](AppServices& s) { s.notifier = notifier; };
            AppStore& s = makeStore();
            SettingsLockHolder holder(dir.path() / "config" / "settings.json.lock", c.holdSeconds);
            ASSERT_TRUE(holder.waitHeld()) << "the other process never took the lock";
            s.preferences()->setSaveAudio(false);
            EXPECT_EQ(reread().boolValue(QStringLiteral("lodra.saveAudio")), std::nullopt);

            EXPECT_EQ(s.settleSettingsBeforeQuit(c.bound), c.saved);
            store.reset();
            if (c.saved) {
                EXPECT_EQ(reread().boolValue(QStringLiteral("lodra.saveAudio")), false);
                EXPECT_TRUE(notifier->posted.empty());
            } else {
                ASSERT_EQ(notifier->posted.size(), 1u);
                EXPECT_EQ(notifier->posted[0].first, QStringLiteral("Lodra"));
                EXPECT_EQ(notifier->posted[0].second, L10n::of(language).settingsLostAtQuit);
            }
        }
    }
}
