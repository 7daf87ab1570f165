#include "Lodra/shell/idle_wave_item.h"
#include "Lodra/shell/meter_math.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace lodra::meter;

TEST(MeterMath, BarCount)
{
    struct Case {
        double width;
        int bars;
    } cases[] = {{300, 75}, {6, 1}, {7, 2}, {0, 1}, {-50, 1}, {3, 1}, {11, 3}};
    for (auto c : cases)
        EXPECT_EQ(barCount(c.width), c.bars) << c.width;
}

TEST(MeterMath, ShownLevelsKeepTheNewestOnTheRight)
{
    std::vector<float> hundred(100);
    std::iota(hundred.begin(), hundred.end(), 0.0f);
    auto shown = shownLevels(hundred, 75);
    ASSERT_EQ(shown.size(), 75u);
    EXPECT_EQ(shown.front(), 25.0f);
    EXPECT_EQ(shown.back(), 99.0f);

    std::vector<float> ten(10, 0.5f);
    shown = shownLevels(ten, 75);
    ASSERT_EQ(shown.size(), 75u);
    EXPECT_EQ(std::count(shown.begin(), shown.begin() + 65, 0.0f), 65);
    EXPECT_EQ(shown.back(), 0.5f);
}

TEST(MeterMath, LiveBarHeights)
{
    struct Case {
        float level;
        double height;
    } cases[] = {{0.0f, 2.0}, {0.5f, 25.90}, {0.71f, 32.0}, {1.0f, 32.0}, {1.5f, 32.0}, {-0.3f, 2.0}, {NAN, 2.0}};
    for (auto c : cases)
        EXPECT_NEAR(liveBarHeight(c.level, 40), c.height, 0.01) << c.level;
}

TEST(MeterMath, LiveBarFillsFadeWithAge)
{
    EXPECT_EQ(liveBarFill(74, 75, false).kind, BarFill::Kind::hairline);
    auto newest = liveBarFill(74, 75, true);
    EXPECT_EQ(newest.kind, BarFill::Kind::gradient);
    EXPECT_DOUBLE_EQ(newest.endOpacity, 1.0);
    EXPECT_DOUBLE_EQ(newest.middleOpacity, 1.0);
    auto twentieth = liveBarFill(55, 75, true); // age 19
    EXPECT_EQ(twentieth.kind, BarFill::Kind::gradient);
    EXPECT_NEAR(twentieth.endOpacity, 0.43, 1e-9);
    EXPECT_NEAR(twentieth.middleOpacity, 0.5725, 1e-9);
    EXPECT_EQ(liveBarFill(54, 75, true).kind, BarFill::Kind::oldGray); // age 20
}

TEST(MeterMath, IdleBarsStayWithinTheirRange)
{
    const double h = 40;
    for (double t = 0; t < 60; t += 0.37) {
        for (int i = 0; i < 80; ++i) {
            auto bar = idleBar(i, t, h);
            EXPECT_GE(bar.height, 3.0 - 1e-9);
            EXPECT_LE(bar.height, 0.48 * h + 3.0 + 1e-9);
            EXPECT_NEAR(bar.top + bar.height / 2, h / 2, 1e-9); // centred on the middle line
            EXPECT_DOUBLE_EQ(bar.x, 4.0 * i);
        }
    }
    EXPECT_DOUBLE_EQ(referenceSeconds(978307200000.0), 0.0);
    // The phases taken once per frame give the bars of the plain formula,
    // also at today's times (some 10^9 seconds).
    for (const double t : {0.0, 12.5, 7.9e8, 7.9e8 + 0.033}) {
        const IdlePhase phase = idlePhase(t);
        for (int i = 0; i < 200; i += 7) {
            const double half = h * (0.5 + 0.25 * std::sin(0.7 * t)) * (0.5 + 0.5 * std::sin(1.6 * t + 0.135 * i)) * 0.32 + 1.5;
            EXPECT_NEAR(idleBar(i, phase, h).height, 2 * half, 1e-4) << t << " " << i;
        }
    }
}

TEST(MeterMath, SpeakerPairs)
{
    struct Case {
        long long speaker;
        int pair;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {7, 1}, {0, 3}, {-1, 3}, {-2, 1}};
    for (auto c : cases)
        EXPECT_EQ(speakerPair(c.speaker), c.pair) << c.speaker;
}

TEST(MeterMath, WaveMark)
{
    EXPECT_NEAR(waveMarkWidth(2), 58.54, 1e-9);
    const double expected[] = {8, 14, 10, 22, 30, 18, 32, 20, 28, 10, 14, 8};
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(waveMarkBarHeight(i, 32), expected[i]);
    EXPECT_DOUBLE_EQ(waveMarkBarHeight(0, 4), 2.0); // one point by the table, never under two
}

TEST(MeterMath, ProgressFill)
{
    EXPECT_DOUBLE_EQ(progressFillWidth(50, 200), 100);
    EXPECT_DOUBLE_EQ(progressFillWidth(-5, 200), 0);
}

TEST(MeterMath, TheIdleWavePaintsEachBarsShapeWithSoftEdges)
{
    const QColor grey(0xDB, 0xDB, 0xDB);
    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const double h = 52;
        QImage image(QSize(200, 52) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        for (const double t : {0.0, 3.3, 7.9e8 + 0.41}) {
            const IdlePhase phase = idlePhase(t);
            lodra::paintIdleWave(image, phase, h, grey);
            for (int i = 0; i < barCount(200); ++i) {
                const IdleBar bar = idleBar(i, phase, h);
                // The painted cover adds up to the bar's area: a 3 x height
                // rectangle less what its round ends cut off.
                double painted = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = static_cast<int>(bar.x * dpr); x < static_cast<int>((bar.x + barPitch) * dpr); ++x)
                        painted += qAlpha(image.pixel(x, y)) / 255.0;
                const double r = barWidth / 2;
                const double area = (barWidth * bar.height - (4 - M_PI) * r * r) * dpr * dpr;
                EXPECT_NEAR(painted, area, 0.6 * dpr * dpr) << "bar " << i << " at " << t;
                // Solid grey in its middle, nothing in the gap after it.
                const QRgb middle = image.pixel(static_cast<int>((bar.x + 1.5) * dpr), static_cast<int>(h / 2 * dpr));
                EXPECT_EQ(middle, grey.rgba());
                EXPECT_EQ(qAlpha(image.pixel(static_cast<int>((bar.x + 3.5) * dpr), static_cast<int>(h / 2 * dpr))), 0);
            }
        }
    }
}
