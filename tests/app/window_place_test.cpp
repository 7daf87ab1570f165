// Where the window comes back: the saved place fitted to the screens there
// are at the next launch.
#include "Lodra/app/window_place.h"
#include "Lodra/core/settings.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>

using namespace lodra;
using lodra::test::TempDir;

namespace {
constexpr QSize minimum{1000, 660};
const QRect laptop{0, 0, 1440, 960};
const QRect besideIt{1440, 0, 1920, 1080};
} // namespace

TEST(WindowPlaceTest, ASavedPlaceIsKeptOnAScreenThatIsThere)
{
    struct Case {
        const char* name;
        QRect saved;
        QList<QRect> screens;
        QRect placed;
    };
    const Case cases[] = {
        {"on the screen", {150, 60, 1240, 800}, {laptop}, {150, 60, 1240, 800}},
        {"past the right and bottom edges", {900, 500, 1240, 800}, {laptop}, {200, 160, 1240, 800}},
        {"above and left of the screen", {-400, -300, 1240, 800}, {laptop}, {0, 0, 1240, 800}},
        {"on a second screen", {2000, 100, 1240, 800}, {laptop, besideIt}, {2000, 100, 1240, 800}},
        {"mostly on the second screen", {1300, 100, 1240, 800}, {laptop, besideIt}, {1440, 100, 1240, 800}},
        {"on a screen that is gone", {2000, 100, 1240, 800}, {laptop}, {200, 100, 1240, 800}},
        {"far away", {90000, -90000, 1240, 800}, {besideIt, laptop}, {2120, 0, 1240, 800}},
        {"larger than the screen", {-10, -10, 2600, 1400}, {laptop}, {0, 0, 1440, 960}},
        {"a screen smaller than the window's minimum", {50, 50, 1240, 800}, {{0, 0, 800, 600}}, {0, 0, 1000, 660}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeOnScreens(c.saved, c.screens, minimum), c.placed);
    }
    EXPECT_EQ(placeOnScreens({}, {laptop}, minimum), std::nullopt);
    EXPECT_EQ(placeOnScreens({10, 10, 1240, 800}, {}, minimum), std::nullopt);
}

TEST(WindowPlaceTest, OnlyAWholeSavedPlaceIsUsed)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char* stored : {R"("10,20,1240,800")", R"({"x": 10, "y": 20, "width": 1240})",
                               R"({"x": 10.5, "y": 20, "width": 1240, "height": 800})",
                               R"({"x": "10", "y": 20, "width": 1240, "height": 800})",
                               R"({"x": 10, "y": 20, "width": 0, "height": 800})",
                               R"({"x": 1e300, "y": 20, "width": 1240, "height": 800})"}) {
        SCOPED_TRACE(stored);
        TempDir dir;
        std::ofstream(dir / "settings.json") << R"({"lodra.window.geometry": )" << stored << "}";
        JsonFileSettings settings(QString::fromStdString((dir / "settings.json").string()));
        EXPECT_TRUE(savedWindowPlace(settings, minimum).isEmpty());
    }
    TempDir dir;
    std::ofstream(dir / "settings.json") << R"({"lodra.window.geometry": {"x": 10, "y": 20, "width": 1000, "height": 660}})";
    JsonFileSettings settings(QString::fromStdString((dir / "settings.json").string()));
    const QVariantMap place = savedWindowPlace(settings, minimum);
    const auto expected = placeOnScreens({10, 20, 1000, 660}, {screen}, minimum);
    ASSERT_TRUE(expected);
    EXPECT_EQ(place.value("x").toInt(), expected->x());
    EXPECT_EQ(place.value("y").toInt(), expected->y());
    EXPECT_EQ(place.value("width").toInt(), 1000);
    EXPECT_EQ(place.value("height").toInt(), 660);
}
