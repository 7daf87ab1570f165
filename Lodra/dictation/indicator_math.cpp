#include "Lodra/dictation/indicator_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lodra::indicator {

float clampLevel(float level)
{
    if (std::isnan(level))
        return 0.0F;
    return std::clamp(level, 0.0F, 1.0F);
}

float smoothedLevel(float previous, float incoming)
{
    return std::max(clampLevel(incoming), previous * 0.86F);
}

double classicDotScale(float level)
{
    return 1.0 + 0.55 * clampLevel(level);
}

double orbPeriod(bool thinking)
{
    return thinking ? 1.5 : 4.0;
}

double orbEnergy(double t, float level, bool thinking)
{
    const double period = orbPeriod(thinking);
    const double wave = std::sin((t + t) * std::numbers::pi / period);
    return std::min(clampLevel(level) * 0.8 + (wave + 1.0) * 0.5 * 0.18 + 0.2, 1.0);
}

double rippleProgress(double t, bool thinking)
{
    const double ratio = t / orbPeriod(thinking);
    return ratio - std::trunc(ratio);
}

} // namespace lodra::indicator
