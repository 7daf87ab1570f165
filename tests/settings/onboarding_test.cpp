// The first-run onboarding in the root view over a real store: the engine
// step with its background download (adopted as live and file model once the
// simulated install completes), the microphone and global-hotkey step, the
// step dots and the flag that keeps it from coming back.
#include "settings_fixture.h"

using namespace lodra;
using namespace lodra::test;

namespace {

QString entryName(const char* id)
{
    return QString::fromStdString(ModelCatalog::entry(id)->name);
}

QString sizeOf(const char* id)
{
    return QString::fromStdString(formatByteCount(ModelCatalog::entry(id)->descriptor.estimatedBytes));
}

} // namespace

class OnboardingTest : public SettingsTest {
protected:
    QQuickItem* onboarding = nullptr;

    AppStore& showFirstRun()
    {
        keepOnboarding = true;
        AppStore& s = makeStore({QStringLiteral("-lodraSimulateDownloads")});
        EXPECT_TRUE(showRoot(s));
        onboarding = find("onboardingView");
        return s;
    }
    [[nodiscard]] int step() const { return onboarding->property("step").toInt(); }
    // Waits until the content of `step` has faded in completely.
    void settle()
    {
        const char* content = step() == 1 ? "engineStep" : "permissionStep";
        EXPECT_TRUE(waitUntil([&] { return find(content)->opacity() == 1.0; }, 2000));
    }
    [[nodiscard]] QString choice() const { return onboarding->property("choice").toString(); }
    [[nodiscard]] QString primaryLabel() { return textsIn(find("primaryButton")).join(QString()); }
};

TEST_F(OnboardingTest, FirstRunChoosesDownloadsAndAdoptsTheEngineOnceInstalled)
{
    AppStore& s = showFirstRun();
    ASSERT_TRUE(onboarding && onboarding->isVisible());
    EXPECT_EQ(find("stepCounter")->property("text").toString(), QStringLiteral("01 / 02"));
    // Engines still to download, recommended first, then the system's own.
    EXPECT_EQ(drawnRows("engine_"), (std::vector<std::string>{"qwen3-asr-0.6b", "base", "large-v3-turbo",
                                                             "sensevoice-small", "paraformer-large", "apple-speech"}));
    EXPECT_TRUE(textsIn(find("engine_apple-speech")).contains(s.strings().obNoDownload));
    EXPECT_EQ(choice(), QStringLiteral("qwen3-asr-0.6b"));
    EXPECT_EQ(primaryLabel(), s.strings().obDownloadStart + QStringLiteral(" · ") + sizeOf("qwen3-asr-0.6b"));

    // The system engine needs no download; another row brings the size back.
    click("engine_apple-speech");
    EXPECT_EQ(primaryLabel(), s.strings().obStartNow);
    click("engine_base");
    EXPECT_EQ(choice(), QStringLiteral("base"));
    EXPECT_EQ(primaryLabel(), s.strings().obDownloadStart + QStringLiteral(" · ") + sizeOf("base"));

    click("primaryButton");
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(find("stepCounter")->property("text").toString(), QStringLiteral("02 / 02"));
    ASSERT_TRUE(s.models()->installState(QStringLiteral("base")).isDownloading());
    // The footer follows the download on the next step too.
    QQuickItem* footer = find("downloadFooter");
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(find("downloadFooterName")->property("text").toString(),
              QStringLiteral("BASE — ") + s.strings().obDownloading);
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState(QStringLiteral("base")).progress() >= 0.2; }));
    EXPECT_TRUE(find("downloadFooterPercent")->property("text").toString().endsWith(QLatin1Char('%')));

    // Installed: both choices move to it and are saved; the footer goes.
    ASSERT_TRUE(waitUntil([&] { return s.models()->liveModelID() == QStringLiteral("base"); }, 15000));
    EXPECT_EQ(s.models()->fileModelID(), QStringLiteral("base"));
    EXPECT_EQ(reread().stringValue("lodra.liveModelID"), QStringLiteral("base"));
    EXPECT_EQ(reread().stringValue("lodra.fileModelID"), QStringLiteral("base"));
    EXPECT_FALSE(footer->isVisible());
    EXPECT_FALSE(s.models()->onboardingChoice().has_value());

    // Back on step 1 the installed engine is gone from the list; nothing is
    // selected, so the button just starts.
    click("stepDot1");
    EXPECT_EQ(step(), 1);
    settle();
    EXPECT_EQ(find("engine_base"), nullptr);
    EXPECT_EQ(primaryLabel(), s.strings().obStartNow);
    click("primaryButton");
    EXPECT_EQ(step(), 2);

    click("laterButton");
    EXPECT_FALSE(s.preferences()->showOnboarding());
    EXPECT_EQ(reread().boolValue("lodra.onboarding.done"), true);
    WAIT_TRUE(!find("onboardingView"));

    // A relaunch shows no onboarding.
    window.reset();
    qml.reset();
    store.reset();
    AppStore& again = makeStore({QStringLiteral("-lodraSimulateDownloads")});
    EXPECT_FALSE(again.preferences()->showOnboarding());
}

TEST_F(OnboardingTest, SkippingKeepsTheSystemEngineAndDownloadsNothing)
{
    AppStore& s = showFirstRun();
    click("skipButton");
    EXPECT_EQ(step(), 2);
    click("laterButton");
    EXPECT_FALSE(s.preferences()->showOnboarding());
    // The window the onboarding covered was made behind it meanwhile.
    EXPECT_TRUE(waitUntil([&] { return find("sidebarSlot")->property("item").value<QObject*>() != nullptr; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return find("screen")->property("item").value<QObject*>() != nullptr; }, 5000));
    EXPECT_EQ(s.models()->liveModelID(), QStringLiteral("apple-speech"));
    EXPECT_EQ(s.models()->fileModelID(), QStringLiteral("apple-speech"));
    for (const auto& entry : ModelCatalog::all())
        EXPECT_FALSE(s.models()->installState(QString::fromStdString(entry.id())).isDownloading()) << entry.id();
}

TEST_F(OnboardingTest, AFailedDownloadLeavesTheChoiceForALaterInstall)
{
    // A staging folder that is a file makes the simulated download fail.
    fs::create_directories(dataRoot());
    std::ofstream(dataRoot() / "Staging") << "in the way";
    AppStore& s = showFirstRun();
    click("engine_base");
    click("primaryButton");
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState(QStringLiteral("base")).failure() != nullptr; }));
    EXPECT_EQ(s.toaster()->text(), s.strings().toastDownloadFailed(entryName("base")));
    EXPECT_FALSE(find("downloadFooter")->isVisible());
    EXPECT_EQ(s.models()->onboardingChoice(), std::optional(QStringLiteral("base")));
    // Still listed and selected on step 1; the button retries.
    click("stepDot1");
    settle();
    EXPECT_EQ(choice(), QStringLiteral("base"));
    EXPECT_EQ(primaryLabel(), s.strings().obDownloadStart + QStringLiteral(" · ") + sizeOf("base"));
    fs::remove(dataRoot() / "Staging");
    click("primaryButton");
    ASSERT_TRUE(waitUntil([&] { return s.models()->fileModelID() == QStringLiteral("base"); }, 15000));
    EXPECT_EQ(s.models()->liveModelID(), QStringLiteral("base"));
}

TEST_F(OnboardingTest, PermissionStepShowsTheDesktopsStateAndContinuesOnceBothHold)
{
    microphonePresent = false;
    AppStore& s = showFirstRun();
    click("stepDot2");
    EXPECT_EQ(step(), 2);
    settle();
    EXPECT_FALSE(s.models()->installState(QStringLiteral("qwen3-asr-0.6b")).isDownloading()); // the dot downloads nothing

    // Neither: the microphone row offers the sound settings and says why;
    // the hotkey row says what keeps global input away.
    EXPECT_TRUE(find("micButton")->isVisible());
    EXPECT_TRUE(find("micHint")->isVisible());
    EXPECT_EQ(find("axHint")->property("text").toString(), s.strings().axIssueNoExtensions);
    // The key cap shows the hotkey in upper case, in the interface language.
    EXPECT_EQ(find("keyCapText")->property("text").toString(), s.preferences()->dictationHotkey().displayText(UILanguage::en).toUpper());
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(find("keyCapText")->property("text").toString(), s.preferences()->dictationHotkey().displayText(UILanguage::zh).toUpper());
    EXPECT_EQ(find("axHint")->property("text").toString(), L10n::zh().axIssueNoExtensions);
    s.preferences()->setLanguage(UILanguage::en);

    // Global input arriving on step 1 moves nothing.
    click("stepDot1");
    trust->trusted = true;
    s.dictation()->refreshAccessibilityTrust(false);
    EXPECT_EQ(step(), 1);
    EXPECT_TRUE(s.preferences()->showOnboarding());

    // On step 2 with global input there, the microphone showing up after
    // the button asked the audio server again ends the onboarding.
    click("stepDot2");
    settle();
    EXPECT_FALSE(find("axHint")->isVisible());
    microphones->plug(true, false); // plugged in, not yet announced
    click("micButton");
    EXPECT_GE(microphones->refreshes, 1);
    EXPECT_FALSE(s.preferences()->showOnboarding());
    EXPECT_EQ(reread().boolValue("lodra.onboarding.done"), true);
}

TEST_F(OnboardingTest, GlobalInputArrivingWithTheMicrophoneReadyEndsTheStepButEnteringReadyDoesNot)
{
    AppStore& s = showFirstRun(); // a microphone is present
    click("skipButton");
    settle();
    EXPECT_TRUE(findIn(find("micSection"), "grantedMark")->isVisible());
    EXPECT_FALSE(find("micButton")->isVisible());
    // Trust turning true while the step shows (the store's tick) ends it.
    s.bootstrap();
    trust->trusted = true;
    s.tick();
    EXPECT_FALSE(s.preferences()->showOnboarding());

    // Entering the step with both already there waits for "Later".
    window.reset();
    qml.reset();
    store.reset();
    writeSettings(R"({"lodra.diarization": false})");
    AppStore& ready = showFirstRun();
    EXPECT_TRUE(ready.dictation()->axTrusted());
    click("skipButton");
    EXPECT_EQ(step(), 2);
    settle();
    EXPECT_FALSE(find("axHint")->isVisible());
    EXPECT_TRUE(ready.preferences()->showOnboarding());
    click("laterButton");
    EXPECT_FALSE(ready.preferences()->showOnboarding());
}

TEST_F(OnboardingTest, TheWholeCardShowsInTheSmallestWindow)
{
    showFirstRun();
    window->resize(1000, 660);
    QQuickItem* card = find("onboardingCard");
    ASSERT_TRUE(waitUntil([&] { return onboarding->height() == 660; }));
    QCoreApplication::processEvents();
    const QRectF drawn = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_GE(drawn.top(), 0);
    EXPECT_LE(drawn.bottom(), 660);
    EXPECT_GT(drawn.height(), 600); // smaller, not tiny
}
