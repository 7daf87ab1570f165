#include "Lodra/shell/meter_geometry.h"

#include "Lodra/shell/meter_math.h"

namespace lodra {

int MeterGeometry::barCount(double width) const
{
    return meter::barCount(width);
}

QVariantList MeterGeometry::shownLevels(const QVariantList& levels, int count) const
{
    std::vector<float> values;
    values.reserve(static_cast<size_t>(levels.size()));
    for (const auto& level : levels)
        values.push_back(level.toFloat());
    QVariantList out;
    for (float v : meter::shownLevels(values, count))
        out.append(v);
    return out;
}

double MeterGeometry::liveBarHeight(float level, double height) const
{
    return meter::liveBarHeight(level, height);
}

QVariantMap MeterGeometry::liveBarFill(int index, int count, bool active) const
{
    const auto fill = meter::liveBarFill(index, count, active);
    const char* kind = fill.kind == meter::BarFill::Kind::hairline ? "hairline"
                       : fill.kind == meter::BarFill::Kind::oldGray ? "oldGray"
                                                                    : "gradient";
    return {{"kind", QString::fromLatin1(kind)},
            {"endOpacity", fill.endOpacity},
            {"middleOpacity", fill.middleOpacity}};
}

QVariantMap MeterGeometry::idleBar(int index, double unixMs, double height) const
{
    const auto bar = meter::idleBar(index, meter::referenceSeconds(unixMs), height);
    return {{"x", bar.x}, {"top", bar.top}, {"height", bar.height}};
}

int MeterGeometry::speakerPair(qint64 speaker) const
{
    return meter::speakerPair(speaker);
}

double MeterGeometry::waveMarkBarHeight(int index, double maxHeight) const
{
    return meter::waveMarkBarHeight(index, maxHeight);
}

bool MeterGeometry::waveMarkAccent(int index) const
{
    return meter::waveMarkBars().at(static_cast<size_t>(index)).accent;
}

double MeterGeometry::waveMarkDim(int index) const
{
    return meter::waveMarkBars().at(static_cast<size_t>(index)).dim;
}

double MeterGeometry::progressFillWidth(double progress, double width) const
{
    return meter::progressFillWidth(progress, width);
}

} // namespace lodra
