#pragma once
// The geometry of the level meters and decorative marks, as plain functions
// so tests can check them without drawing anything.
#include <array>
#include <vector>

namespace lodra::meter {

inline constexpr double barWidth = 3.0;
inline constexpr double barPitch = 4.0; // 3-point bar + 1-point gap

// How many 3-point bars with 1-point gaps fit into `width` (at least one).
int barCount(double width);

// The values the live meter shows: the newest `count` levels (oldest first),
// left-padded with zeros when there are fewer.
std::vector<float> shownLevels(const std::vector<float>& levels, int count);

// Height of a live bar for `level` in a meter `height` high: 2 for silence,
// up to height - 8 for a level of about 0.709 or more.
double liveBarHeight(float level, double height);

// Colour of a live bar. With `gradient` false the bar is flat (`flatOpacity`
// of its base colour: hairline grey when inactive, system grey when old);
// with `gradient` true it runs accentBlue/accentDeep/accentBlue at the given
// opacities, top to bottom.
struct BarFill {
    enum class Kind { hairline, oldGray, gradient };
    Kind kind = Kind::hairline;
    double endOpacity = 1.0;    // accentBlue at the top and bottom
    double middleOpacity = 1.0; // accentDeep in the middle
};
BarFill liveBarFill(int index, int count, bool active);

// One bar of the idle breathing wave at time `t` (seconds since
// 2001-01-01 UTC): its top edge and height in a canvas `height` high.
struct IdleBar {
    double x, top, height;
};
IdleBar idleBar(int index, double t, double height);
// The same for every bar of one frame: the two phases of time `t`, taken
// once (sin() of the bare time, ~10^9 seconds, is slow to reduce) and then
// the bars from them.
struct IdlePhase {
    double swell; // 0.7 t, reduced to one turn
    double wave;  // 1.6 t, reduced to one turn
};
IdlePhase idlePhase(double t);
IdleBar idleBar(int index, const IdlePhase& phase, double height);

// Seconds since 2001-01-01 00:00:00 UTC for a Unix time in milliseconds.
double referenceSeconds(double unixMs);

// The speaker colour pair (1, 2 or 3) for a speaker number.
int speakerPair(long long speaker);

// The twelve bars of the wave mark: heights in 32nds, accent flags and the
// black opacity of the grey bars.
struct MarkBar {
    int h;
    bool accent;
    double dim;
};
const std::array<MarkBar, 12>& waveMarkBars();
double waveMarkBarHeight(int index, double maxHeight);
double waveMarkWidth(double barWidth);

// Width of a progress bar's fill: progress percent of `width`, never negative.
double progressFillWidth(double progress, double width);

} // namespace lodra::meter
