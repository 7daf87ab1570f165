#include "Lodra/dictation/indicator_geometry.h"

#include "Lodra/dictation/indicator_math.h"

namespace lodra {

namespace {
// The orb keeps its rhythm from a fixed epoch: 2001-01-01 00:00 UTC.
constexpr double epochOffsetSeconds = 978307200.0;
double referenceSeconds(double unixMs)
{
    return unixMs / 1000.0 - epochOffsetSeconds;
}
} // namespace

double IndicatorGeometry::clampLevel(double level) const
{
    return indicator::clampLevel(static_cast<float>(level));
}

double IndicatorGeometry::classicDotScale(double level) const
{
    return indicator::classicDotScale(static_cast<float>(level));
}

double IndicatorGeometry::orbPeriod(bool thinking) const
{
    return indicator::orbPeriod(thinking);
}

double IndicatorGeometry::orbEnergy(double unixMs, double level, bool thinking) const
{
    return indicator::orbEnergy(referenceSeconds(unixMs), static_cast<float>(level), thinking);
}

double IndicatorGeometry::rippleProgress(double unixMs, bool thinking) const
{
    return indicator::rippleProgress(referenceSeconds(unixMs), thinking);
}

double IndicatorGeometry::sheenAngle(double unixMs) const
{
    return 0.35 * referenceSeconds(unixMs);
}

} // namespace lodra
