// The model center on its own: downloads finished, failed and removed
// through a downloader the test scripts, trial verdicts from a stand-in
// probe program, and what the menus, the lists and the toasts show of them.
#include "Lodra/models/model_center.h"
#include "support/qt_wait.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace lodra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::waitUntil;

// Stages a folder with one file at once, or fails for the ids told to.
class InstantDownloader final : public nerova::ModelDownloading {
public:
    explicit InstantDownloader(fs::path staging) : staging_(std::move(staging)) {}
    fs::path download(const nerova::SpeechModelDescriptor& d, const ProgressCallback&, std::stop_token) override
    {
        {
            std::lock_guard lock(mutex_);
            ++calls_[d.id.rawValue];
            if (failing_.contains(d.id.rawValue))
                throw std::runtime_error("hub said no");
        }
        const fs::path folder = staging_ / d.variant;
        fs::create_directories(folder);
        std::ofstream(folder / "model.onnx") << "weights";
        return folder;
    }
    void fail(const std::string& id)
    {
        std::lock_guard lock(mutex_);
        failing_.insert(id);
    }
    int calls(const std::string& id)
    {
        std::lock_guard lock(mutex_);
        return calls_[id];
    }

private:
    fs::path staging_;
    std::mutex mutex_;
    std::set<std::string> failing_;
    std::map<std::string, int> calls_;
};

class ModelCenterTest : public ::testing::Test {
protected:
    TempDir dir;
    Toaster toaster{60'000};
    Feedback feedback{toaster, nullptr};
    UiTexts texts{UILanguage::en, nullptr};
    std::shared_ptr<InstantDownloader> downloader = std::make_shared<InstantDownloader>(dir / "Staging");
    std::shared_ptr<JsonFileSettings> settings =
        std::make_shared<JsonFileSettings>(QString::fromStdString((dir / "settings.json").string()));
    bool smartPunct = true;
    std::vector<QString> warmed; // "live", or the id of an installed model
    std::unique_ptr<ModelCenter> center;
    QStringList toasts; // every toast shown, in order

    void SetUp() override
    {
        QObject::connect(&toaster, &Toaster::changed, [this] {
            if (toaster.visible())
                toasts.append(toaster.text());
        });
    }

    ModelCenter& make(UILanguage language, QString probeProgram = {})
    {
        ModelCenterOptions options;
        options.dataRoot = dir.path();
        options.settings = settings;
        options.downloader = downloader;
        options.probeProgram = std::move(probeProgram);
        options.probeTimeout = std::chrono::milliseconds(20'000);
        texts.setLanguage(language);
        options.bundled = BundledLocations{};
        ModelCenterHost host;
        host.smartPunct = [this] { return smartPunct; };
        host.warmLiveModel = [this] { warmed.push_back(QStringLiteral("live")); };
        host.warmInstalledModel = [this](const QString& id, const fs::path&) { warmed.push_back(id); };
        center = std::make_unique<ModelCenter>(std::move(options), std::move(host),
                                               FeatureContext{texts, feedback, [] { return QDateTime::currentDateTime(); }});
        return *center;
    }

    fs::path writeProbe(const std::string& body)
    {
        const fs::path file = dir / "probe.sh";
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }

    static QString nameOf(const char* id, bool english)
    {
        return QString::fromStdString(ModelCatalog::entry(id)->displayName(english));
    }
};

// Without trial runs a download is ready once installed: announced, offered
// in the menus and the list (the kept option ids change with it), and
// warmed up; removing it takes it out of both choices.
TEST_F(ModelCenterTest, ADownloadBecomesAnOptionAndItsRemovalResetsTheChoices)
{
    ModelCenter& c = make(UILanguage::en);
    EXPECT_EQ(c.readyModelOptionIds(), QStringList{QStringLiteral("apple-speech")});
    QSignalSpy states(&c, &ModelCenter::modelStatesChanged);
    QSignalSpy storage(&c, &ModelCenter::storageLabelChanged);

    c.downloadModel(QStringLiteral("base"));
    ASSERT_TRUE(waitUntil([&] { return c.installState(QStringLiteral("base")).isInstalled(); }));
    ASSERT_TRUE(waitUntil([&] { return toaster.visible(); }));
    EXPECT_EQ(toaster.text(), L10n::en().toastModelReady(QStringLiteral("OpenAI Whisper Base")));
    EXPECT_EQ(c.readyModelOptionIds(), (QStringList{QStringLiteral("base"), QStringLiteral("apple-speech")}));
    EXPECT_EQ(warmed, std::vector<QString>{QStringLiteral("base")});
    EXPECT_GE(states.count(), 2); // downloading, installed
    EXPECT_GE(storage.count(), 1);
    const int row = c.modelList()->indexOf(QStringLiteral("base"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(c.modelList()->rows()[row].stateKind, QStringLiteral("installed"));

    c.chooseLiveModel(QStringLiteral("base"));
    c.chooseFileModel(QStringLiteral("base"));
    EXPECT_TRUE(c.modelList()->rows()[row].live);
    EXPECT_EQ(settings->stringValue(QStringLiteral("lodra.liveModelID")), QStringLiteral("base"));

    QSignalSpy live(&c, &ModelCenter::liveModelIDChanged);
    c.uninstallModel(QStringLiteral("base"));
    ASSERT_TRUE(waitUntil([&] { return c.liveModelID() == QStringLiteral("apple-speech"); }));
    EXPECT_EQ(c.fileModelID(), QStringLiteral("apple-speech"));
    EXPECT_EQ(live.count(), 1);
    EXPECT_EQ(c.readyModelOptionIds(), QStringList{QStringLiteral("apple-speech")});
    EXPECT_EQ(settings->stringValue(QStringLiteral("lodra.fileModelID")), QStringLiteral("apple-speech"));
    EXPECT_EQ(toaster.text(), L10n::en().toastUninstalled(QStringLiteral("OpenAI Whisper Base")));

    // Refusals say nothing: not installed, and the system's own recognizer.
    toaster.hide();
    c.uninstallModel(QStringLiteral("base"));
    c.uninstallModel(QStringLiteral("apple-speech"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(toaster.visible());
}

// A component's toast names it in the interface language (the catalog's
// own name of a component is Chinese).
TEST_F(ModelCenterTest, ComponentToastsUseTheInterfaceLanguage)
{
    for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        center.reset();
        fs::remove_all(dir / "Models");
        toasts.clear();
        downloader->fail("diar-embedding");
        ModelCenter& c = make(language);
        c.ensureDiarizationModels(true);
        const bool english = language == UILanguage::en;
        const L10n& t = L10n::of(language);
        ASSERT_TRUE(waitUntil([&] { return toasts.size() == 3; })) << toasts.join('|').toStdString();
        EXPECT_EQ(toasts.front(), t.toastDiarPreparing);
        EXPECT_TRUE(toasts.contains(t.toastDiarUnavailable));
        EXPECT_TRUE(toasts.contains(t.toastModelReady(nameOf("diar-segmentation", english))));
        EXPECT_TRUE(c.installState(QStringLiteral("diar-segmentation")).isInstalled());
        EXPECT_FALSE(c.diarizerModelFiles().has_value()); // the embedding is missing
        // A component is no recognizer: the live engine is not warmed up with it.
        EXPECT_TRUE(warmed.empty());
    }
    EXPECT_EQ(nameOf("diar-embedding", true), QStringLiteral("Speaker separation · Voiceprint"));
    EXPECT_EQ(nameOf("diar-embedding", false), QStringLiteral("说话人分离 · 声纹"));
    EXPECT_EQ(nameOf("base", false), nameOf("base", true));
}

// Offline, the speaker-separation components are fetched once and their
// failure says one thing; file jobs that need them later fetch nothing and
// say nothing. Turning speaker separation on again tries once more.
TEST_F(ModelCenterTest, SpeakerSeparationComponentsAreFetchedOnceAndOfflineSayOneThing)
{
    downloader->fail("diar-segmentation");
    downloader->fail("diar-embedding");
    ModelCenter& c = make(UILanguage::en);
    auto idle = [&] {
        return !c.installState(QStringLiteral("diar-segmentation")).isDownloading()
               && !c.installState(QStringLiteral("diar-embedding")).isDownloading();
    };
    c.ensureDiarizationModels(false); // the first job that needs them
    ASSERT_TRUE(waitUntil([&] {
        return idle() && downloader->calls("diar-segmentation") == 1 && downloader->calls("diar-embedding") == 1;
    }));
    for (int job = 0; job < 3; ++job)
        c.ensureDiarizationModels(false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil(idle));
    EXPECT_EQ(toasts, QStringList{L10n::en().toastDiarUnavailable});
    EXPECT_EQ(downloader->calls("diar-segmentation"), 1);
    EXPECT_EQ(downloader->calls("diar-embedding"), 1);

    toasts.clear();
    c.ensureDiarizationModels(true); // the user turns it on again
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 2; })) << toasts.join('|').toStdString();
    EXPECT_EQ(toasts, (QStringList{L10n::en().toastDiarPreparing, L10n::en().toastDiarUnavailable}));
    // The toast may come from the first failure while the other download is
    // still on its way: wait for that one's call.
    EXPECT_TRUE(waitUntil([&] { return downloader->calls("diar-segmentation") == 2; }))
        << downloader->calls("diar-segmentation") << " segmentation downloads";
}

// A download whose trial run fails is announced damaged, kept out of the
// menus (the kept ids follow the verdict), shown damaged in the list and
// not adopted by the onboarding that asked for it.
TEST_F(ModelCenterTest, ADamagedDownloadIsKeptOutOfTheMenus)
{
    ModelCenter& c = make(UILanguage::en, QString::fromStdString(writeProbe("exit 3").string()));
    c.downloadOnboardingChoice(QStringLiteral("sensevoice-small"));
    ASSERT_TRUE(waitUntil([&] { return c.check(QStringLiteral("sensevoice-small")) == ModelCheck::damaged; }, 30'000));
    EXPECT_EQ(toaster.text(), L10n::en().toastModelDamaged(QStringLiteral("SenseVoice Small")));
    EXPECT_FALSE(c.readyModelOptionIds().contains(QStringLiteral("sensevoice-small")));
    EXPECT_EQ(c.liveModelID(), QStringLiteral("apple-speech"));
    EXPECT_TRUE(warmed.empty());
    EXPECT_FALSE(c.loadableFolder(QStringLiteral("sensevoice-small")));
    const auto& rows = c.modelList()->rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const ModelListRow& r) { return r.id == "sensevoice-small"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->stateKind, QStringLiteral("damaged"));
}

// A trial run that could not start because the engines' module cannot be
// used says so in the interface's language, naming only the module's file:
// the path and the loader's English the trial wrote stay in the log.
TEST_F(ModelCenterTest, ATrialWithoutTheEnginesModuleSaysWhyInTheInterfaceLanguage)
{
    const std::string refusal =
        R"({"reason":"enginesModuleUnavailable","args":["libnerova-engines.so","otherInterface"],)"
        R"("detail":"/opt/lodra/lib/lodra/libnerova-engines.so was built against another interface"})";
    ModelCenter& c = make(UILanguage::zh, QString::fromStdString(writeProbe("echo '" + refusal + "'\nexit 65").string()));
    c.downloadOnboardingChoice(QStringLiteral("sensevoice-small"));
    ASSERT_TRUE(waitUntil([&] { return c.check(QStringLiteral("sensevoice-small")) == ModelCheck::damaged; }, 30'000));
    const QString message =
        c.statesValue().value(QStringLiteral("sensevoice-small")).toMap().value(QStringLiteral("message")).toString();
    const nerova::ModuleFileFault fault{nerova::ModuleFault::otherInterface, "libnerova-engines.so", 0, 0, {}};
    EXPECT_EQ(message, L10n::zh().modelTrialNotStarted(L10n::zh().moduleFault(fault)));
    EXPECT_FALSE(message.contains(QStringLiteral("/opt"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("interface"))) << message.toStdString();
}

// A sound onboarding download becomes both choices and warms the live
// engine; Paraformer with smart punctuation also fetches the punctuation
// model, whose file the engines get once it passed its own trial.
TEST_F(ModelCenterTest, TheOnboardingChoiceIsAdoptedWithItsPunctuationModel)
{
    ModelCenter& c = make(UILanguage::zh, QString::fromStdString(writeProbe("exit 0").string()));
    QSignalSpy file(&c, &ModelCenter::fileModelIDChanged);
    c.downloadOnboardingChoice(QStringLiteral("paraformer-large"));
    ASSERT_TRUE(waitUntil([&] { return c.fileModelID() == QStringLiteral("paraformer-large"); }, 30'000));
    EXPECT_EQ(c.liveModelID(), QStringLiteral("paraformer-large"));
    EXPECT_EQ(file.count(), 1);
    EXPECT_FALSE(c.onboardingChoice());
    ASSERT_TRUE(waitUntil([&] { return !warmed.empty(); }, 30'000));
    EXPECT_EQ(warmed, std::vector<QString>{QStringLiteral("live")});
    ASSERT_TRUE(waitUntil([&] { return c.check(QStringLiteral("punct-ct-transformer")) == ModelCheck::sound; }, 30'000));
    EXPECT_EQ(toasts.back(), L10n::zh().toastModelReady(nameOf("punct-ct-transformer", false)));
    EXPECT_EQ(warmed, std::vector<QString>{QStringLiteral("live")});
    EXPECT_EQ(c.punctuationModelPath(), c.location(QStringLiteral("punct-ct-transformer")).value() / "model.onnx");
    smartPunct = false;
    EXPECT_FALSE(c.punctuationModelPath());
}

// The lists and the storage line speak the interface language.
TEST_F(ModelCenterTest, RowsAndLabelsFollowTheLanguage)
{
    ModelCenter& c = make(UILanguage::en);
    const auto tagline = [&] { return c.modelList()->get(QStringLiteral("base")).value(QStringLiteral("tagline")).toString(); };
    EXPECT_EQ(tagline(), QString::fromStdString(ModelCatalog::entry("base")->enTagline));
    QSignalSpy storage(&c, &ModelCenter::storageLabelChanged);
    c.setLanguage(UILanguage::zh);
    EXPECT_EQ(tagline(), QString::fromStdString(ModelCatalog::entry("base")->cnTagline));
    EXPECT_EQ(storage.count(), 1);
    EXPECT_TRUE(c.storageLabel().startsWith(QStringLiteral("已安装")));
}

} // namespace
} // namespace lodra
