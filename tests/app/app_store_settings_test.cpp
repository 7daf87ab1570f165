// Construction from stored settings, and what each settings write does.
#include "store_fixture.h"

#include <QSignalSpy>

using namespace lodra;
using namespace lodra::test;

namespace {

struct StoredCase {
    const char* name;
    const char* json;
    double sidebarWidth;
    UILanguage language;
    bool diarization;
    bool saveAudio;
    bool dictationEnabled;
    qint64 retention;
    bool showOnboarding;
};

const StoredCase storedCases[] = {
    {"nothing", "{}", 236, UILanguage::en, true, true, true, 7, true},
    {"zeroWidth", R"({"lodra.sidebarWidth": 0})", 236, UILanguage::en, true, true, true, 7, true},
    {"negativeWidth", R"({"lodra.sidebarWidth": -40})", 236, UILanguage::en, true, true, true, 7, true},
    {"narrow", R"({"lodra.sidebarWidth": 150})", 200, UILanguage::en, true, true, true, 7, true},
    {"wide", R"({"lodra.sidebarWidth": 500})", 360, UILanguage::en, true, true, true, 7, true},
    {"inRange", R"({"lodra.sidebarWidth": 280})", 280, UILanguage::en, true, true, true, 7, true},
    {"widthAsText", R"({"lodra.sidebarWidth": "280"})", 236, UILanguage::en, true, true, true, 7, true},
    {"chinese", R"({"lodra.language": "zh"})", 236, UILanguage::zh, true, true, true, 7, true},
    {"upperZh", R"({"lodra.language": "ZH"})", 236, UILanguage::en, true, true, true, 7, true},
    {"otherLanguage", R"({"lodra.language": "fr"})", 236, UILanguage::en, true, true, true, 7, true},
    {"flagsOff", R"({"lodra.diarization": false, "lodra.saveAudio": false, "lodra.dictation.enabled": false})", 236,
     UILanguage::en, false, false, false, 7, true},
    {"flagsAsText", R"({"lodra.diarization": "false", "lodra.saveAudio": "no", "lodra.dictation.enabled": 0})", 236,
     UILanguage::en, true, true, true, 7, true},
    {"retention90", R"({"lodra.dictation.retentionDays": 90})", 236, UILanguage::en, true, true, true, 90, true},
    {"retention14", R"({"lodra.dictation.retentionDays": 14})", 236, UILanguage::en, true, true, true, 7, true},
    {"retention0", R"({"lodra.dictation.retentionDays": 0})", 236, UILanguage::en, true, true, true, 7, true},
    {"retentionText", R"({"lodra.dictation.retentionDays": "30"})", 236, UILanguage::en, true, true, true, 7, true},
    {"onboarded", R"({"lodra.onboarding.done": true})", 236, UILanguage::en, true, true, true, 7, false},
    {"smartPunctOff", R"({"lodra.smartPunct": false})", 236, UILanguage::en, true, true, true, 7, true},
};

class StoredSettingsTest : public StoreTest, public ::testing::WithParamInterface<StoredCase> {};

} // namespace

TEST_P(StoredSettingsTest, ConstructionReadsEverySetting)
{
    const StoredCase& c = GetParam();
    writeSettings(c.json);
    AppStore& s = makeStore();
    EXPECT_EQ(s.sidebarWidth(), c.sidebarWidth);
    EXPECT_EQ(s.language(), c.language);
    EXPECT_EQ(s.diarization(), c.diarization);
    EXPECT_EQ(s.saveAudio(), c.saveAudio);
    EXPECT_EQ(s.dictationEnabled(), c.dictationEnabled);
    EXPECT_EQ(s.dictationRetentionDays(), c.retention);
    EXPECT_EQ(s.showOnboarding(), c.showOnboarding);
    EXPECT_TRUE(s.smartPunct()); // on at every start
    EXPECT_FALSE(s.notifyDone());
    EXPECT_TRUE(s.showTimestamps());
    EXPECT_TRUE(s.speakerLabels());
    EXPECT_EQ(s.view(), AppView::live);
    EXPECT_EQ(s.liveModelID(), QStringLiteral("apple-speech"));
    EXPECT_FALSE(s.bootstrapped());
}

INSTANTIATE_TEST_SUITE_P(Table, StoredSettingsTest, ::testing::ValuesIn(storedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, OutputFolderDefaultsToLodraInDocumentsAndShowsHomeAsTilde)
{
    writeSettings(R"({"lodra.outputDir": ""})");
    AppStore& s = makeStore();
    EXPECT_EQ(s.outputDir(), QString::fromStdString((documents() / "Lodra").string()));
    EXPECT_FALSE(fs::exists(documents() / "Lodra")); // not created here

    s.setOutputDir(QDir::homePath() + "/Documents/Lodra");
    EXPECT_EQ(s.outputDirDisplayPath(), QStringLiteral("~/Documents/Lodra"));
    s.setOutputDir(QDir::homePath() + "2/Exports"); // a sibling of home, not inside it
    EXPECT_EQ(s.outputDirDisplayPath(), QDir::homePath() + "2/Exports");
    s.setOutputDir("/srv/exports");
    EXPECT_EQ(s.outputDirDisplayPath(), QStringLiteral("/srv/exports"));
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), QStringLiteral("/srv/exports"));
}

TEST_F(StoreTest, ChoosingAnOutputFolderSavesItAndCancellingChangesNothing)
{
    AppStore& s = makeStore();
    const QString before = s.outputDir();
    dialogs->folderAnswer = std::nullopt;
    s.chooseOutputDir();
    EXPECT_EQ(s.outputDir(), before);
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), std::nullopt);
    EXPECT_EQ(dialogs->lastLabel, L10n::en().setChange);

    dialogs->folderAnswer = QStringLiteral("/tmp/elsewhere");
    s.chooseOutputDir();
    EXPECT_EQ(s.outputDir(), QStringLiteral("/tmp/elsewhere"));
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), QStringLiteral("/tmp/elsewhere"));
}

TEST_F(StoreTest, SidebarWidthIsClampedAndSaved)
{
    AppStore& s = makeStore();
    s.setSidebarWidth(120);
    EXPECT_EQ(s.sidebarWidth(), 200);
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 200.0);
    s.setSidebarWidth(999);
    EXPECT_EQ(s.sidebarWidth(), 360);
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 360.0);
}

TEST_F(StoreTest, SmartPunctuationIsSavedButOnAgainAtTheNextStart)
{
    makeStore().setSmartPunct(false);
    EXPECT_EQ(reread().boolValue("lodra.smartPunct"), false);
    store.reset();
    EXPECT_TRUE(makeStore().smartPunct());
}

TEST_F(StoreTest, LanguageSwitchSavesAndHandsOutTheOtherTable)
{
    AppStore& s = makeStore();
    QSignalSpy spy(&s, &AppStore::languageChanged);
    EXPECT_EQ(s.strings().navLive, QStringLiteral("Live transcription"));
    s.setLanguage(UILanguage::zh);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(s.strings().navLive, QStringLiteral("实时转录"));
    EXPECT_EQ(s.texts().table()->value("navLive").toString(), QStringLiteral("实时转录"));
    EXPECT_EQ(reread().stringValue("lodra.language"), QStringLiteral("zh"));
    s.setLanguage(UILanguage::en);
    EXPECT_EQ(&s.strings(), &L10n::en());
}

TEST_F(StoreTest, WritingTheSameValueStillSavesAndRunsItsSideEffects)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(s.diarization());
    // Diarization already on, components missing: writing "on" again asks for them.
    s.setDiarization(true);
    EXPECT_EQ(reread().boolValue("lodra.diarization"), true);
    ASSERT_TRUE(waitUntil([&] { return downloader->requested().size() == 2; }));
    auto requested = downloader->requested(); // the two run side by side
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, (std::vector<std::string>{"diar-embedding", "diar-segmentation"}));
    EXPECT_EQ(s.toast(), L10n::en().toastDiarPreparing);

    // The same hotkey again: saved again, the listener is not restarted.
    s.setDictationEnabled(true);
    trust->trusted = true;
    s.refreshAccessibilityTrust(false);
    log->calls.clear();
    s.setDictationHotkey(s.dictationHotkey());
    EXPECT_EQ(reread().jsonValue("lodra.dictation.hotkey"), s.dictationHotkey().toJson());
    EXPECT_EQ(log->count("hotkey.stop"), 0);
}

TEST_F(StoreTest, SwitchingDiarizationOffOnlySavesTheFlag)
{
    AppStore& s = makeStore();
    s.setDiarization(false);
    EXPECT_EQ(reread().boolValue("lodra.diarization"), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(downloader->requested().empty());
    EXPECT_FALSE(s.toast());
}

TEST_F(StoreTest, DiarizationWithBothComponentsInstalledStartsNothing)
{
    installModel("sherpa-onnx-pyannote-segmentation-3-0");
    installModel("speaker-embedding-eres2net");
    AppStore& s = makeStore();
    s.setDiarization(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(downloader->requested().empty());
    EXPECT_FALSE(s.toast());
}

TEST_F(StoreTest, HotkeyChangeRestartsTheListenerOnlyWhenItsKindChanges)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.bootstrap();
    ASSERT_TRUE(hotkey->tap);
    log->calls.clear();
    const HotkeySpec chordA{38, 0x4, false};
    s.setDictationHotkey(chordA); // lone modifier -> chord: restart
    EXPECT_EQ(log->count("hotkey.stop"), 1);
    EXPECT_EQ(log->count("hotkey.start"), 1);
    EXPECT_EQ(hotkey->spec(), chordA);
    log->calls.clear();
    s.setDictationHotkey({39, 0x4, false}); // chord -> chord: no restart
    EXPECT_EQ(log->count("hotkey.stop"), 0);
    EXPECT_EQ(HotkeySpec::load(reread()), (HotkeySpec{39, 0x4, false}));
    EXPECT_FALSE(s.toast());
    hotkey->tapEnabled = false; // another application holds the next chord
    s.setDictationHotkey({40, 0x4, false});
    EXPECT_EQ(s.toast(), L10n::en().toastHotkeyTaken);
}

TEST_F(StoreTest, ARecordedChordAnotherClientHoldsIsRefusedAndTheOldHotkeyStays)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.bootstrap();
    ASSERT_TRUE(hotkey->tap);
    const HotkeySpec free{38, HotkeySpec::controlBit, false};
    s.chooseDictationHotkey(free.keyCode, free.modifiersRaw, free.isModifierOnly);
    EXPECT_EQ(s.dictationHotkey(), free);
    EXPECT_FALSE(s.toast());

    hotkey->tapEnabled = false; // the next chord is grabbed elsewhere
    s.chooseDictationHotkey(40, HotkeySpec::altBit, false);
    EXPECT_EQ(s.dictationHotkey(), free);
    EXPECT_EQ(hotkey->spec(), free);
    EXPECT_EQ(HotkeySpec::load(reread()), free);
    EXPECT_EQ(s.toast(), L10n::en().toastHotkeyTaken);
}

TEST_F(StoreTest, HotkeyCapturingSuspendsTheListenerWithoutSaving)
{
    AppStore& s = makeStore();
    s.setHotkeyCapturing(true);
    EXPECT_TRUE(hotkey->isSuspended());
    s.setHotkeyCapturing(false);
    EXPECT_FALSE(hotkey->isSuspended());
    EXPECT_FALSE(reread().jsonValue("lodra.hotkeyCapturing"));
}

TEST_F(StoreTest, DotStyleIsSavedAsText)
{
    AppStore& s = makeStore();
    s.setDictationDotStyle(DictationDotStyle::pulse);
    EXPECT_EQ(reread().stringValue("lodra.dictation.dotStyle"), QStringLiteral("pulse"));
    store.reset();
    EXPECT_EQ(makeStore().dictationDotStyle(), DictationDotStyle::pulse);
}

TEST_F(StoreTest, AStoredHotkeyThatDoesNotDecodeGivesTheDefault)
{
    writeSettings(R"({"lodra.dictation.hotkey": {"keyCode": "x"}})");
    EXPECT_EQ(makeStore().dictationHotkey(), HotkeySpec::defaultSpec());
}

TEST_F(StoreTest, SavedUserIsRestoredAndAnUnreadableOneIsIgnored)
{
    writeSettings(R"({"lodra.auth.user": {"provider": "google", "id": "42", "displayName": "  Ada\t", "email": "ada@example.org"}})");
    AppStore& s = makeStore();
    ASSERT_TRUE(s.currentUser());
    EXPECT_EQ(s.currentUser()->displayLabel(), QStringLiteral("Ada"));
    store.reset();
    writeSettings(R"({"lodra.auth.user": {"provider": "myspace", "id": "42"}})");
    EXPECT_FALSE(makeStore().currentUser());
}

TEST_F(StoreTest, LaunchArgumentsChooseTheEngineUnlessOneIsPassedIn)
{
    makeStore({"lodra", "-lodraDemoLive", "-lodraSimulateDownloads", "-lodraFeedOverride", "http://127.0.0.1:9/appcast.xml"}, false);
    EXPECT_EQ(log->count("make.demoEngine"), 1);
    EXPECT_EQ(feedOverride, QStringLiteral("http://127.0.0.1:9/appcast.xml"));
    store.reset();
    makeStore({"lodra"}, false);
    EXPECT_EQ(log->count("make.realEngine"), 1);
    EXPECT_EQ(feedOverride, std::nullopt);
    store.reset();
    log->calls.clear();
    makeStore({"lodra", "-lodraDemoLive"}, true);
    EXPECT_EQ(log->count("make.demoEngine"), 0);
    EXPECT_EQ(&store->engine(), engine);
}
