// The settings page over a real store: every control of every card, from a
// click on the drawn control to the store, the settings file and what the
// page shows afterwards. Downloads run through the simulated downloader.
#include "settings_fixture.h"

#include <QDir>

using namespace lodra;
using namespace lodra::test;

namespace {

double sceneY(QQuickItem* item)
{
    return item->mapToScene(QPointF(0, 0)).y();
}

} // namespace

TEST_F(SettingsTest, CardsComeInOrderAndTheLanguageSwitchesThePageAtOnce)
{
    AppStore& s = showSettings();
    ASSERT_TRUE(find("settingsView"));
    double last = -1;
    for (const char* card : {"accountCard", "generalCard", "modelsCard", "transcriptionCard", "dictationCard", "updateFooter"}) {
        ASSERT_TRUE(find(card)) << card;
        EXPECT_GT(sceneY(find(card)), last) << card;
        last = sceneY(find(card));
    }
    const L10n& en = L10n::en();
    const L10n& zh = L10n::zh();
    EXPECT_TRUE(visibleTexts().contains(en.setGeneral));

    click(segment("languageSwitcher", QStringLiteral("zh")));
    EXPECT_EQ(s.preferences()->language(), UILanguage::zh);
    EXPECT_EQ(reread().stringValue("lodra.language"), QStringLiteral("zh"));
    QStringList texts = visibleTexts();
    for (const QString& text : {zh.setAccount, zh.setGeneral, zh.setLang, zh.setOutputDesc, zh.setModels, zh.setDiar})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    EXPECT_FALSE(texts.contains(en.setGeneral));
    // The segment names stay as they are in either language.
    EXPECT_TRUE(texts.contains(QStringLiteral("English")));
    EXPECT_TRUE(texts.contains(QStringLiteral("中文")));

    // Pressing the selected segment writes the same value again.
    click(segment("languageSwitcher", QStringLiteral("zh")));
    EXPECT_EQ(reread().stringValue("lodra.language"), QStringLiteral("zh"));
    click(segment("languageSwitcher", QStringLiteral("en")));
    EXPECT_EQ(s.preferences()->language(), UILanguage::en);
    EXPECT_TRUE(visibleTexts().contains(en.setGeneral));
}

TEST_F(SettingsTest, SaveLocationShowsHomeAsTildeAndFollowsTheChooser)
{
    AppStore& s = showSettings();
    QQuickItem* path = find("outputPath");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->property("text").toString(), s.preferences()->outputDirDisplayPath());

    const QString inHome = QDir::homePath() + QStringLiteral("/Transcripts/2026");
    dialogs->folderAnswer = inHome;
    click("changeOutputButton");
    EXPECT_EQ(dialogs->lastLabel, s.strings().setChange);
    EXPECT_EQ(s.preferences()->outputDir(), inHome);
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), inHome);
    EXPECT_EQ(path->property("text").toString(), QStringLiteral("~/Transcripts/2026"));

    // Cancelling the chooser changes nothing.
    dialogs->folderAnswer = std::nullopt;
    click("changeOutputButton");
    EXPECT_EQ(dialogs->lastFolder, inHome); // it opened in the current folder
    EXPECT_EQ(s.preferences()->outputDir(), inHome);
    EXPECT_EQ(path->property("text").toString(), QStringLiteral("~/Transcripts/2026"));

    // A very long path stays on one line, shortened in the middle.
    dialogs->folderAnswer = QStringLiteral("/srv/") + QString(300, QLatin1Char('x')) + QStringLiteral("/end");
    click("changeOutputButton");
    EXPECT_EQ(path->property("lineCount").toInt(), 1);
    EXPECT_LE(path->width(), 221);
}

TEST_F(SettingsTest, TranscriptionSwitchesPersistAndSpeakerSeparationFetchesItsParts)
{
    writeSettings(R"({"lodra.diarization": false})");
    AppStore& s = showSettings();
    QQuickItem* diar = find("diarizationToggle");
    QQuickItem* audio = find("saveAudioToggle");
    ASSERT_TRUE(diar && audio);
    EXPECT_FALSE(diar->property("isOn").toBool());
    EXPECT_TRUE(audio->property("isOn").toBool()); // missing key: on

    click(diar);
    EXPECT_TRUE(s.preferences()->diarization());
    EXPECT_EQ(reread().boolValue("lodra.diarization"), true);
    EXPECT_TRUE(s.models()->installState(QStringLiteral("diar-segmentation")).isDownloading());
    EXPECT_TRUE(s.models()->installState(QStringLiteral("diar-embedding")).isDownloading());
    EXPECT_EQ(s.toaster()->text(), s.strings().toastDiarPreparing);

    // Off and on again while both download: nothing new, no toast.
    s.toaster()->show(QString());
    click(diar);
    click(diar);
    EXPECT_TRUE(s.preferences()->diarization());
    EXPECT_EQ(s.toaster()->text(), QString());

    click(audio);
    EXPECT_FALSE(s.preferences()->saveAudio());
    EXPECT_EQ(reread().boolValue("lodra.saveAudio"), false);
    // The switch keeps following the store after a click.
    s.preferences()->setSaveAudio(true);
    EXPECT_TRUE(audio->property("isOn").toBool());
}

TEST_F(SettingsTest, DictationCardDrivesTheStoreAndExplainsMissingGlobalInput)
{
    saveRecord(record(QStringLiteral("Old"), RecordOrigin::dictation, clock.addDays(-40)));
    saveRecord(record(QStringLiteral("Recent"), RecordOrigin::dictation, clock.addDays(-10)));
    saveRecord(record(QStringLiteral("Meeting"), RecordOrigin::live, clock.addDays(-60)));
    writeSettings(R"({"lodra.dictation.retentionDays": 90, "lodra.diarization": false})");
    AppStore& s = showSettings();
    s.bootstrap();
    ASSERT_EQ(s.records()->records().size(), 3);

    // Not trusted: the row says why and what to do, in the page's language.
    QQuickItem* issue = find("globalInputRow");
    ASSERT_TRUE(issue);
    EXPECT_TRUE(issue->isVisible());
    const QStringList issueTexts = textsIn(issue);
    EXPECT_TRUE(issueTexts.contains(s.strings().setDictPerm));
    EXPECT_TRUE(issueTexts.contains(s.strings().axIssueNoExtensions));

    log->calls.clear();
    click("dictationToggle");
    EXPECT_FALSE(s.preferences()->dictationEnabled());
    EXPECT_EQ(reread().boolValue("lodra.dictation.enabled"), false);
    EXPECT_EQ(log->count("dictation.cancel"), 1);
    EXPECT_EQ(log->count("hotkey.stop"), 1);
    EXPECT_TRUE(issue->isVisible()); // whatever dictation's state

    // With dictation off the other rows still work and store their values.
    click(segment("dotStyleSwitcher", QStringLiteral("pulse")));
    EXPECT_EQ(s.preferences()->dictationDotStyle(), DictationDotStyle::pulse);
    EXPECT_EQ(reread().stringValue("lodra.dictation.dotStyle"), QStringLiteral("pulse"));
    EXPECT_TRUE(segment("dotStyleSwitcher", QStringLiteral("pulse"))->property("selected").toBool());
    EXPECT_FALSE(segment("dotStyleSwitcher", QStringLiteral("classic"))->property("selected").toBool());

    // Retention prunes at once: 30 days takes the 40-day-old dictation,
    // 7 the 10-day-old one; live records stay.
    click(segment("retentionSwitcher", QStringLiteral("30")));
    EXPECT_EQ(s.preferences()->dictationRetentionDays(), 30);
    EXPECT_EQ(reread().intValue("lodra.dictation.retentionDays"), 30);
    EXPECT_EQ(s.records()->records().size(), 2);
    click(segment("retentionSwitcher", QStringLiteral("7")));
    ASSERT_EQ(s.records()->records().size(), 1);
    EXPECT_EQ(s.records()->records().front().title, QStringLiteral("Meeting"));
    EXPECT_TRUE(visibleTexts().contains(s.strings().retentionDaysLabel(90)));

    // Switching dictation on asks for trust again; trust granted hides the row.
    click("dictationToggle");
    EXPECT_TRUE(s.preferences()->dictationEnabled());
    EXPECT_EQ(log->count("trust.prompt"), 1);
    trust->trusted = true;
    s.tick();
    EXPECT_TRUE(s.dictation()->axTrusted());
    EXPECT_FALSE(issue->isVisible());
    EXPECT_EQ(log->count("hotkey.start"), 1);
}

TEST_F(SettingsTest, HotkeyRowShowsTheHotkeyInTheInterfaceLanguage)
{
    AppStore& s = showSettings();
    ASSERT_TRUE(find("hotkeyRecorder"));
    const QStringList before = visibleTexts();
    EXPECT_TRUE(before.contains(s.preferences()->dictationHotkey().displayText(UILanguage::en)));
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_TRUE(visibleTexts().contains(s.preferences()->dictationHotkey().displayText(UILanguage::zh)));
}

TEST_F(SettingsTest, AccountCardShowsTheSignedInUser)
{
    struct Case {
        AuthUser user;
        const char* initial;
        const char* name;
        const char* tag;
        const char* email; // nullptr: no second line
    };
    const Case cases[] = {
        {{AuthProvider::google, QStringLiteral("g1"), QStringLiteral("  ada lovelace "), QStringLiteral("ada@example.org")},
         "A", "ada lovelace", "GOOGLE", "ada@example.org"},
        {{AuthProvider::apple, QStringLiteral("a1"), std::nullopt, QStringLiteral("zed@example.org")},
         "Z", "zed", "APPLE", "zed@example.org"},
        {{AuthProvider::apple, QStringLiteral("a2"), std::nullopt, QString()}, "?", "", "APPLE", nullptr},
    };
    AppStore& s = showSettings();
    for (const auto& c : cases) {
        s.account()->setCurrentUser(c.user);
        QQuickItem* row = find("accountRow");
        ASSERT_TRUE(row && row->isVisible());
        EXPECT_EQ(find("accountInitial")->property("text").toString(), QString::fromUtf8(c.initial));
        EXPECT_EQ(find("accountName")->property("text").toString(), QString::fromUtf8(c.name));
        EXPECT_EQ(find("accountProvider")->property("text").toString(), QString::fromUtf8(c.tag));
        EXPECT_EQ(find("accountEmail")->isVisible(), c.email != nullptr);
        if (c.email)
            EXPECT_EQ(find("accountEmail")->property("text").toString(), QString::fromUtf8(c.email));
    }
    EXPECT_TRUE(find("signOutButton")->isVisible());
    EXPECT_FALSE(find("signInUnavailable")->isVisible());
    click("signOutButton");
    EXPECT_FALSE(s.account()->currentUser().has_value());
    EXPECT_FALSE(find("accountRow")->isVisible());
    // This build offers no sign-in: the card says so.
    ASSERT_FALSE(s.account()->signInAvailable());
    EXPECT_TRUE(find("signInUnavailable")->isVisible());
}
