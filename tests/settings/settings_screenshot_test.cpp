// Every card of the settings page and both onboarding steps on the harness's
// X server, in English and in Chinese, kept in the build folder
// (screenshots/) for people to look at: a model downloading, the dictation
// card without global input, step 2 with its download footer.
#include "settings_fixture.h"
#include "support/screenshot_folder.h"

#include <QDir>
#include <QImage>

using namespace lodra;
using namespace lodra::test;

class SettingsScreenshotTest : public SettingsTest, public ::testing::WithParamInterface<const char*> {
protected:
    void shoot(const QString& name, QSize size = QSize(1240, 800))
    {
        QTest::qWait(350); // let animations settle
        const QImage shot = window->grabWindow();
        EXPECT_EQ(shot.size(), size * window->devicePixelRatio());
        const QString folder = LODRA_SHOTS_FOLDER();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/%1-%2.png").arg(name, QString::fromLatin1(GetParam()))));
    }
};

TEST_P(SettingsScreenshotTest, EveryCard)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    writeSettings(std::string(R"({"lodra.language": ")") + GetParam() + R"(", "lodra.diarization": false})");
    installModel("openai_whisper-large-v3");
    AppStore& s = showSettings();
    s.models()->chooseFileModel(QStringLiteral("large-v3"));
    click(findIn(modelRow("base"), "downloadButton"));
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState(QStringLiteral("base")).progress() >= 0.3; }));
    QQuickItem* page = find("settingsView");
    for (const char* card : {"accountCard", "generalCard", "modelsCard", "transcriptionCard", "dictationCard"}) {
        QMetaObject::invokeMethod(page, "reveal", Q_ARG(QVariant, QVariant::fromValue(find(card))));
        shoot(QStringLiteral("settings-%1").arg(QString::fromLatin1(card)));
    }
}

TEST_P(SettingsScreenshotTest, OnboardingSteps)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    writeSettings(std::string(R"({"lodra.language": ")") + GetParam() + R"(", "lodra.diarization": false})");
    microphonePresent = false;
    keepOnboarding = true;
    AppStore& s = makeStore({QStringLiteral("-lodraSimulateDownloads")});
    ASSERT_TRUE(showRoot(s));
    shoot(QStringLiteral("onboarding-engines"));
    // At the window's least size.
    window->resize(1000, 660);
    ASSERT_TRUE(waitUntil([&] { return window->width() == 1000 && window->height() == 660; }));
    shoot(QStringLiteral("onboarding-engines-1000x660"), QSize(1000, 660));
    window->resize(1240, 800);
    ASSERT_TRUE(waitUntil([&] { return window->width() == 1240; }));
    click("primaryButton");
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState(QStringLiteral("qwen3-asr-0.6b")).progress() >= 0.3; }));
    shoot(QStringLiteral("onboarding-permissions"));
    microphones->plug(true);
    shoot(QStringLiteral("onboarding-permissions-microphone"));
}

INSTANTIATE_TEST_SUITE_P(Languages, SettingsScreenshotTest, ::testing::Values("en", "zh"));
