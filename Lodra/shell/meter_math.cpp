#include "Lodra/shell/meter_math.h"

#include <algorithm>
#include <cmath>

namespace lodra::meter {

int barCount(double width)
{
    return std::max(1, static_cast<int>(std::floor((width + 1.0) * 0.25)));
}

std::vector<float> shownLevels(const std::vector<float>& levels, int count)
{
    count = std::max(count, 0);
    const size_t k = std::min(static_cast<size_t>(count), levels.size());
    std::vector<float> out(static_cast<size_t>(count) - k, 0.0f);
    out.insert(out.end(), levels.end() - static_cast<long>(k), levels.end());
    return out;
}

double liveBarHeight(float level, double height)
{
    float v = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    const float e = std::pow(v, 0.65f);
    return (height - 8.0 - 2.0) * std::min(static_cast<double>(e) * 1.25, 1.0) + 2.0;
}

BarFill liveBarFill(int index, int count, bool active)
{
    if (!active)
        return {BarFill::Kind::hairline, 1.0, 1.0};
    const int age = count - 1 - index;
    if (age > 19)
        return {BarFill::Kind::oldGray, 0.55, 0.55};
    const double c = 1.0 - age / 20.0;
    return {BarFill::Kind::gradient, 0.4 + 0.6 * c, 0.55 + 0.45 * c};
}

IdlePhase idlePhase(double t)
{
    constexpr double turn = 2.0 * 3.14159265358979323846;
    return {std::fmod(0.7 * t, turn), std::fmod(1.6 * t, turn)};
}

IdleBar idleBar(int index, const IdlePhase& phase, double height)
{
    const double swell = 0.5 + 0.25 * std::sin(phase.swell);
    const double s = std::sin(phase.wave + 0.135 * index);
    const double half = height * swell * (0.5 + 0.5 * s) * 0.32 + 1.5;
    return {barPitch * index, height / 2.0 - half, 2.0 * half};
}

IdleBar idleBar(int index, double t, double height)
{
    return idleBar(index, idlePhase(t), height);
}

double referenceSeconds(double unixMs)
{
    return unixMs / 1000.0 - 978307200.0;
}

int speakerPair(long long speaker)
{
    const long long r = (speaker - 1) % 3; // truncating: takes the dividend's sign
    return r == 0 ? 1 : r == 1 ? 2 : 3;
}

const std::array<MarkBar, 12>& waveMarkBars()
{
    static const std::array<MarkBar, 12> bars{{
        {8, false, 0.20}, {14, false, 0.26}, {10, false, 0.30}, {22, true, 0}, {30, true, 0}, {18, true, 0},
        {32, true, 0}, {20, true, 0}, {28, true, 0}, {10, false, 0.30}, {14, false, 0.26}, {8, false, 0.20},
    }};
    return bars;
}

double waveMarkBarHeight(int index, double maxHeight)
{
    return std::max(waveMarkBars().at(static_cast<size_t>(index)).h / 32.0 * maxHeight, 2.0);
}

double waveMarkWidth(double barWidth)
{
    return 12 * barWidth + 11 * 1.57 * barWidth;
}

double progressFillWidth(double progress, double width)
{
    return std::max(0.0, progress * width / 100.0);
}

} // namespace lodra::meter
