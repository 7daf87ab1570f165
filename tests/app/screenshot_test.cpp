// The main window on the harness's real X server, in English and in Chinese:
// its size, the sidebar's texts as rendered, and a screenshot of each kept
// in the build folder (screenshots/) for people to look at.
#include "app/root_view_fixture.h"
#include "support/screenshot_folder.h"

#include <QDir>
#include <QImage>

using namespace lodra;
using namespace lodra::test;

class ScreenshotTest : public RootViewTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreenshotTest, MainWindowRendersTheSidebar)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const std::string language = GetParam();
    writeSettings(R"({"lodra.language": ")" + language + R"(", "lodra.diarization": false, "lodra.smartPunct": false})");
    saveRecord(record(QStringLiteral("Weekly sync"), RecordOrigin::live, clock.addSecs(-300)));
    AppStore& s = makeStore({QStringLiteral("-lodraSimulateDownloads")});
    ASSERT_TRUE(showRoot(s));
    EXPECT_EQ(window->width(), 1240);
    EXPECT_EQ(window->height(), 800);

    const L10n& t = s.strings();
    const QStringList texts = visibleTexts();
    for (const QString& expected : {t.navLive, t.navFiles, t.navDictation, t.navSettings, t.recentsHeader,
                                    QStringLiteral("Weekly sync"), QStringLiteral("Lodra")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();

    QTest::qWait(300); // let the first frames settle
    const QImage shot = window->grabWindow();
    EXPECT_EQ(shot.size(), QSize(1240, 800) * window->devicePixelRatio());
    const QString folder = LODRA_SHOTS_FOLDER();
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/main-window-%1.png").arg(QString::fromStdString(language))));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, ::testing::Values("en", "zh"));
