// The user's settings on their own: what a stored file reads as, each
// setting's one check, a save on every write, change signals only on a
// change, and the "…Written" signals the application hangs its other work on.
#include "Lodra/core/setting_keys.h"
#include "Lodra/core/ui_texts.h"
#include "Lodra/settings/preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

using namespace lodra;
namespace fs = std::filesystem;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    UiTexts texts{UILanguage::en, nullptr};
    std::optional<QString> folderAnswer; // what the folder chooser answers
    std::vector<QString> folderStarts;  // where it opened
    std::unique_ptr<Preferences> prefs;

    [[nodiscard]] QString settingsPath() const { return QString::fromStdString((dir / "settings.json").string()); }
    [[nodiscard]] fs::path documents() const { return dir / "Documents"; }
    void writeSettings(const std::string& json) { std::ofstream(dir / "settings.json") << json; }
    // A fresh reader of the same file.
    [[nodiscard]] JsonFileSettings reread() const { return JsonFileSettings(settingsPath()); }

    Preferences& make()
    {
        prefs = std::make_unique<Preferences>(
            std::make_shared<JsonFileSettings>(settingsPath()), texts, QString::fromStdString(documents().string()),
            [this](const QString& start, std::function<void(std::optional<QString>)> answer) {
                folderStarts.push_back(start);
                answer(folderAnswer);
            });
        return *prefs;
    }
};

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

class StoredPreferencesTest : public PreferencesTest, public ::testing::WithParamInterface<StoredCase> {};

} // namespace

TEST_P(StoredPreferencesTest, ConstructionReadsEverySetting)
{
    const StoredCase& c = GetParam();
    writeSettings(c.json);
    Preferences& p = make();
    EXPECT_EQ(p.sidebarWidth(), c.sidebarWidth);
    EXPECT_EQ(p.language(), c.language);
    EXPECT_EQ(texts.language(), c.language); // the texts follow the stored language
    EXPECT_EQ(p.diarization(), c.diarization);
    EXPECT_EQ(p.saveAudio(), c.saveAudio);
    EXPECT_EQ(p.dictationEnabled(), c.dictationEnabled);
    EXPECT_EQ(p.dictationRetentionDays(), c.retention);
    EXPECT_EQ(p.showOnboarding(), c.showOnboarding);
    EXPECT_TRUE(p.smartPunct()); // on at every start
}

INSTANTIATE_TEST_SUITE_P(Table, StoredPreferencesTest, ::testing::ValuesIn(storedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesTest, OutputFolderDefaultsToLodraInDocumentsAndShowsHomeAsTilde)
{
    writeSettings(R"({"lodra.outputDir": ""})");
    Preferences& p = make();
    EXPECT_EQ(p.outputDir(), QString::fromStdString((documents() / "Lodra").string()));
    EXPECT_FALSE(fs::exists(documents() / "Lodra")); // not created here

    p.setOutputDir(QDir::homePath() + "/Documents/Lodra");
    EXPECT_EQ(p.outputDirDisplayPath(), QStringLiteral("~/Documents/Lodra"));
    p.setOutputDir(QDir::homePath() + "2/Exports"); // a sibling of home, not inside it
    EXPECT_EQ(p.outputDirDisplayPath(), QDir::homePath() + "2/Exports");
    p.setOutputDir("/srv/exports/");
    EXPECT_EQ(p.outputDirDisplayPath(), QStringLiteral("/srv/exports"));
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), QStringLiteral("/srv/exports"));
}

TEST_F(PreferencesTest, TheChosenOutputFolderIsSavedAndACancelChangesNothing)
{
    Preferences& p = make();
    const QString before = p.outputDir();
    p.chooseOutputDir();
    EXPECT_EQ(folderStarts, std::vector<QString>{before});
    EXPECT_EQ(p.outputDir(), before);
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), std::nullopt);

    folderAnswer = QStringLiteral("/tmp/elsewhere");
    p.chooseOutputDir();
    EXPECT_EQ(p.outputDir(), QStringLiteral("/tmp/elsewhere"));
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), QStringLiteral("/tmp/elsewhere"));
}

TEST_F(PreferencesTest, SidebarWidthIsClampedDragsWithoutSavingAndSavesOnRelease)
{
    Preferences& p = make();
    p.setSidebarWidth(120);
    EXPECT_EQ(p.sidebarWidth(), 200);
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 200.0);
    p.setSidebarWidth(999);
    EXPECT_EQ(p.sidebarWidth(), 360);
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 360.0);

    p.dragSidebarWidth(250);
    p.dragSidebarWidth(10);
    EXPECT_EQ(p.sidebarWidth(), 200);
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 360.0); // nothing written while dragging
    p.endSidebarDrag();
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 200.0);
}

TEST_F(PreferencesTest, SmartPunctuationIsSavedButOnAgainAtTheNextStart)
{
    make().setSmartPunct(false);
    EXPECT_EQ(reread().boolValue("lodra.smartPunct"), false);
    EXPECT_TRUE(make().smartPunct());
}

TEST_F(PreferencesTest, LanguageSwitchSavesAndSwitchesTheTexts)
{
    Preferences& p = make();
    QSignalSpy changed(&p, &Preferences::languageChanged);
    p.setLanguage(UILanguage::zh);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(texts.strings().navLive, QStringLiteral("实时转录"));
    EXPECT_EQ(p.languageRaw(), QStringLiteral("zh"));
    EXPECT_EQ(reread().stringValue("lodra.language"), QStringLiteral("zh"));
    p.setLanguageRaw(QStringLiteral("fr")); // not a language of ours: ignored
    EXPECT_EQ(texts.language(), UILanguage::zh);
    p.setLanguageRaw(QStringLiteral("en"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(&texts.strings(), &L10n::en());
    EXPECT_EQ(reread().stringValue("lodra.language"), QStringLiteral("en"));
}

TEST_F(PreferencesTest, DotStyleIsSavedAsTextAndAnUnknownOneIsClassic)
{
    Preferences& p = make();
    p.setDictationDotStyleRaw(QStringLiteral("pulse"));
    EXPECT_EQ(reread().stringValue("lodra.dictation.dotStyle"), QStringLiteral("pulse"));
    EXPECT_EQ(make().dictationDotStyle(), DictationDotStyle::pulse);
    prefs->setDictationDotStyleRaw(QStringLiteral("sparkle"));
    EXPECT_EQ(prefs->dictationDotStyle(), DictationDotStyle::classic);
    EXPECT_EQ(reread().stringValue("lodra.dictation.dotStyle"), QStringLiteral("classic"));
}

TEST_F(PreferencesTest, RetentionTakesOnlyItsChoices)
{
    Preferences& p = make();
    EXPECT_EQ(p.retentionChoices(), (QVariantList{7, 30, 90}));
    QSignalSpy written(&p, &Preferences::dictationRetentionDaysWritten);
    for (qint64 days : {0, 14, -7, 365}) {
        p.setDictationRetentionDays(days);
        EXPECT_EQ(p.dictationRetentionDays(), 7) << days;
    }
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(reread().intValue("lodra.dictation.retentionDays"), std::nullopt);
    p.setDictationRetentionDays(30);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(reread().intValue("lodra.dictation.retentionDays"), 30);
}

TEST_F(PreferencesTest, AStoredHotkeyThatDoesNotDecodeGivesTheDefault)
{
    writeSettings(R"({"lodra.dictation.hotkey": {"keyCode": "x"}})");
    EXPECT_EQ(make().dictationHotkey(), HotkeySpec::defaultSpec());
}

// Each write twice with the same value: saved, both writes announced, only
// the first a change.
TEST_F(PreferencesTest, EveryWriteSavesAndIsAnnouncedButOnlyAChangeIsSignalled)
{
    Preferences& p = make();
    struct Row {
        const char* name;
        std::function<void()> write;
        QSignalSpy changed;
        std::optional<QSignalSpy> written;
        std::function<bool()> saved;
    };
    const HotkeySpec chord{38, HotkeySpec::controlBit, false};
    Row rows[] = {
        {"smartPunct", [&] { p.setSmartPunct(false); }, QSignalSpy(&p, &Preferences::smartPunctChanged),
         std::make_optional<QSignalSpy>(&p, &Preferences::smartPunctWritten),
         [&] { return reread().boolValue("lodra.smartPunct") == false; }},
        {"diarization", [&] { p.setDiarization(false); }, QSignalSpy(&p, &Preferences::diarizationChanged),
         std::make_optional<QSignalSpy>(&p, &Preferences::diarizationWritten),
         [&] { return reread().boolValue("lodra.diarization") == false; }},
        {"saveAudio", [&] { p.setSaveAudio(false); }, QSignalSpy(&p, &Preferences::saveAudioChanged), std::nullopt,
         [&] { return reread().boolValue("lodra.saveAudio") == false; }},
        {"dictationEnabled", [&] { p.setDictationEnabled(false); },
         QSignalSpy(&p, &Preferences::dictationEnabledChanged),
         std::make_optional<QSignalSpy>(&p, &Preferences::dictationEnabledWritten),
         [&] { return reread().boolValue("lodra.dictation.enabled") == false; }},
        {"dictationHotkey", [&] { p.setDictationHotkey(chord); }, QSignalSpy(&p, &Preferences::dictationHotkeyChanged),
         std::make_optional<QSignalSpy>(&p, &Preferences::dictationHotkeyWritten),
         [&] { return HotkeySpec::load(reread()) == chord; }},
        {"dictationRetentionDays", [&] { p.setDictationRetentionDays(90); },
         QSignalSpy(&p, &Preferences::dictationRetentionDaysChanged),
         std::make_optional<QSignalSpy>(&p, &Preferences::dictationRetentionDaysWritten),
         [&] { return reread().intValue("lodra.dictation.retentionDays") == 90; }},
        {"outputDir", [&] { p.setOutputDir(QStringLiteral("/srv/out")); }, QSignalSpy(&p, &Preferences::outputDirChanged),
         std::nullopt, [&] { return reread().stringValue("lodra.outputDir") == QStringLiteral("/srv/out"); }},
    };
    for (Row& row : rows) {
        row.write();
        EXPECT_TRUE(row.saved()) << row.name;
        row.write();
        EXPECT_TRUE(row.saved()) << row.name << " (same value)";
        EXPECT_EQ(row.changed.count(), 1) << row.name;
        if (row.written)
            EXPECT_EQ(row.written->count(), 2) << row.name;
    }
}

TEST_F(PreferencesTest, FinishingTheOnboardingHidesItForGoodWhileHidingAloneSavesNothing)
{
    Preferences& p = make();
    p.setShowOnboarding(false);
    EXPECT_FALSE(p.showOnboarding());
    EXPECT_EQ(reread().boolValue("lodra.onboarding.done"), std::nullopt);
    QSignalSpy finished(&p, &Preferences::onboardingFinished);
    p.finishOnboarding();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(make().showOnboarding());
}
