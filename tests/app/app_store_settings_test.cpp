// Construction from stored settings, and what each settings write does.
#include "store_fixture.h"

#include <QSignalSpy>

using namespace lodra;
using namespace lodra::test;

// What each stored setting reads as is Preferences' own test; here, the
// store's parts that are not settings, and the stored language in force
// before the records are read.
TEST_F(StoreTest, ConstructionStartsWithTheStoredLanguageAndTheDefaultsThatAreNotSettings)
{
    writeSettings(R"({"lodra.language": "zh"})");
    AppStore& s = makeStore();
    EXPECT_EQ(s.texts().language(), UILanguage::zh);
    EXPECT_EQ(s.preferences()->language(), UILanguage::zh);
    EXPECT_FALSE(s.files()->notifyDone());
    EXPECT_TRUE(s.live()->showTimestamps());
    EXPECT_TRUE(s.live()->speakerLabels());
    EXPECT_EQ(s.view(), AppView::live);
    EXPECT_EQ(s.models()->liveModelID(), QStringLiteral("apple-speech"));
    EXPECT_FALSE(s.bootstrapped());
}

TEST_F(StoreTest, ChoosingAnOutputFolderSavesItAndCancellingChangesNothing)
{
    AppStore& s = makeStore();
    const QString before = s.preferences()->outputDir();
    dialogs->folderAnswer = std::nullopt;
    s.preferences()->chooseOutputDir();
    EXPECT_EQ(s.preferences()->outputDir(), before);
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), std::nullopt);
    EXPECT_EQ(dialogs->lastLabel, L10n::en().setChange);

    dialogs->folderAnswer = QStringLiteral("/tmp/elsewhere");
    s.preferences()->chooseOutputDir();
    EXPECT_EQ(s.preferences()->outputDir(), QStringLiteral("/tmp/elsewhere"));
    EXPECT_EQ(reread().stringValue("lodra.outputDir"), QStringLiteral("/tmp/elsewhere"));
}

TEST_F(StoreTest, WritingTheSameValueStillSavesAndRunsItsSideEffects)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(s.preferences()->diarization());
    // Every toast shown, however briefly (a loaded machine may hide it before the check).
    QStringList shown;
    QObject listening; // the connection ends with the test's scope
    QObject::connect(s.toaster(), &Toaster::changed, &listening, [&] {
        if (s.toaster()->current())
            shown.append(*s.toaster()->current());
    });
    // Diarization already on, components missing: writing "on" again asks for them.
    s.preferences()->setDiarization(true);
    EXPECT_EQ(reread().boolValue("lodra.diarization"), true);
    ASSERT_TRUE(waitUntil([&] { return downloader->requested().size() == 2; }));
    auto requested = downloader->requested(); // the two run side by side
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, (std::vector<std::string>{"diar-embedding", "diar-segmentation"}));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), L10n::en().toastDiarPreparing);

    // The same hotkey again: saved again, the listener is not restarted.
    s.preferences()->setDictationEnabled(true);
    trust->trusted = true;
    s.dictation()->refreshAccessibilityTrust(false);
    log->calls.clear();
    s.preferences()->setDictationHotkey(s.preferences()->dictationHotkey());
    EXPECT_EQ(reread().jsonValue("lodra.dictation.hotkey"), s.preferences()->dictationHotkey().toJson());
    EXPECT_EQ(log->count("hotkey.stop"), 0);
}

TEST_F(StoreTest, SwitchingDiarizationOffOnlySavesTheFlag)
{
    AppStore& s = makeStore();
    s.preferences()->setDiarization(false);
    EXPECT_EQ(reread().boolValue("lodra.diarization"), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(downloader->requested().empty());
    EXPECT_FALSE(s.toaster()->current());
}

TEST_F(StoreTest, DiarizationWithBothComponentsInstalledStartsNothing)
{
    installModel("sherpa-onnx-pyannote-segmentation-3-0");
    installModel("speaker-embedding-eres2net");
    AppStore& s = makeStore();
    s.preferences()->setDiarization(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(downloader->requested().empty());
    EXPECT_FALSE(s.toaster()->current());
}

TEST_F(StoreTest, HotkeyChangeRestartsTheListenerOnlyWhenItsKindChanges)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.bootstrap();
    ASSERT_TRUE(hotkey->tap);
    log->calls.clear();
    const HotkeySpec chordA{38, 0x4, false};
    s.preferences()->setDictationHotkey(chordA); // lone modifier -> chord: restart
    EXPECT_EQ(log->count("hotkey.stop"), 1);
    EXPECT_EQ(log->count("hotkey.start"), 1);
    EXPECT_EQ(hotkey->spec(), chordA);
    log->calls.clear();
    s.preferences()->setDictationHotkey({39, 0x4, false}); // chord -> chord: no restart
    EXPECT_EQ(log->count("hotkey.stop"), 0);
    EXPECT_EQ(HotkeySpec::load(reread()), (HotkeySpec{39, 0x4, false}));
    EXPECT_FALSE(s.toaster()->current());
    hotkey->tapEnabled = false; // another application holds the next chord
    s.preferences()->setDictationHotkey({40, 0x4, false});
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastHotkeyTaken);
}

TEST_F(StoreTest, ARecordedChordAnotherClientHoldsIsRefusedAndTheOldHotkeyStays)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.bootstrap();
    ASSERT_TRUE(hotkey->tap);
    const HotkeySpec free{38, HotkeySpec::controlBit, false};
    s.dictation()->chooseDictationHotkey(free.keyCode, free.modifiersRaw, free.isModifierOnly);
    EXPECT_EQ(s.preferences()->dictationHotkey(), free);
    EXPECT_FALSE(s.toaster()->current());

    hotkey->tapEnabled = false; // the next chord is grabbed elsewhere
    s.dictation()->chooseDictationHotkey(40, HotkeySpec::altBit, false);
    EXPECT_EQ(s.preferences()->dictationHotkey(), free);
    EXPECT_EQ(hotkey->spec(), free);
    EXPECT_EQ(HotkeySpec::load(reread()), free);
    EXPECT_EQ(s.toaster()->current(), L10n::en().toastHotkeyTaken);
}

TEST_F(StoreTest, HotkeyCapturingSuspendsTheListenerWithoutSaving)
{
    AppStore& s = makeStore();
    s.dictation()->setHotkeyCapturing(true);
    EXPECT_TRUE(hotkey->isSuspended());
    s.dictation()->setHotkeyCapturing(false);
    EXPECT_FALSE(hotkey->isSuspended());
    EXPECT_FALSE(reread().jsonValue("lodra.hotkeyCapturing"));
}

// Once the quit has begun the hotkey starts nothing: the listener stops,
// and neither a trigger still on its way, the once-a-second check nor a
// change of trust brings a dictation or the listener back.
TEST_F(StoreTest, OnceTheQuitBeginsTheHotkeyStopsAndNothingStartsItAgain)
{
    trust->trusted = true;
    AppStore& s = makeStore();
    s.bootstrap();
    ASSERT_TRUE(hotkey->tap);
    ASSERT_TRUE(hotkey->trigger);
    hotkey->trigger();
    ASSERT_EQ(log->count("dictation.toggle"), 1); // it works before
    log->calls.clear();

    s.dictation()->stopListeningForQuit();
    EXPECT_EQ(log->count("hotkey.stop"), 1);
    EXPECT_FALSE(hotkey->tap);
    hotkey->trigger();
    s.tick();
    trust->trusted = false;
    s.tick();
    trust->trusted = true;
    s.tick();
    s.dictation()->refreshAccessibilityTrust(true);
    EXPECT_EQ(log->count("dictation.toggle"), 0);
    EXPECT_EQ(log->count("hotkey.start"), 0);
    EXPECT_EQ(log->count("hotkey.enableTap"), 0);
    EXPECT_FALSE(hotkey->tap);
}

// The screens bind to these two texts: each announces every change of what it is made of.
TEST_F(StoreTest, HotkeyLabelAndGlobalInputTextFollowTheLanguageTheHotkeyAndTheTrust)
{
    AppStore& s = makeStore();
    DictationService& d = *s.dictation();
    QSignalSpy labelSpy(&d, &DictationService::hotkeyTextChanged);
    QSignalSpy issueSpy(&d, &DictationService::axIssueTextChanged);
    EXPECT_EQ(d.hotkeyText(), s.preferences()->dictationHotkey().displayText(UILanguage::en));
    EXPECT_EQ(d.axIssueText(), L10n::en().axIssueNoExtensions);

    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(labelSpy.count(), 1);
    EXPECT_EQ(issueSpy.count(), 1);
    EXPECT_EQ(d.hotkeyText(), s.preferences()->dictationHotkey().displayText(UILanguage::zh));
    EXPECT_NE(d.hotkeyText(), s.preferences()->dictationHotkey().displayText(UILanguage::en));
    EXPECT_EQ(d.axIssueText(), L10n::zh().axIssueNoExtensions);

    const HotkeySpec chord{38, HotkeySpec::controlBit, false};
    s.preferences()->setDictationHotkey(chord);
    EXPECT_EQ(labelSpy.count(), 2);
    EXPECT_EQ(d.hotkeyText(), chord.displayText(UILanguage::zh));
    s.preferences()->setDictationHotkey(chord); // saved again, unchanged
    EXPECT_EQ(labelSpy.count(), 2);

    trust->trusted = true;
    d.refreshAccessibilityTrust(false);
    EXPECT_EQ(issueSpy.count(), 2);
    EXPECT_TRUE(d.axIssueText().isEmpty());
}

TEST_F(StoreTest, SavedUserIsRestoredAndAnUnreadableOneIsIgnored)
{
    writeSettings(R"({"lodra.auth.user": {"provider": "google", "id": "42", "displayName": "  Ada\t", "email": "ada@example.org"}})");
    AppStore& s = makeStore();
    ASSERT_TRUE(s.account()->currentUser());
    EXPECT_EQ(s.account()->currentUser()->displayLabel(), QStringLiteral("Ada"));
    store.reset();
    writeSettings(R"({"lodra.auth.user": {"provider": "myspace", "id": "42"}})");
    EXPECT_FALSE(makeStore().account()->currentUser());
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
