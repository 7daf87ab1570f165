#pragma once
// The arithmetic behind the dictation indicator, as plain functions so tests
// can check it without drawing anything.
namespace lodra::indicator {

// A level clamped to 0–1; not-a-number counts as 0.
float clampLevel(float level);

// The indicator's level after one more audio level: a loud chunk raises it
// at once, silence lets it decay by 0.86 per event.
float smoothedLevel(float previous, float incoming);

// The classic recording dot's scale: 1 + 0.55 × the clamped level.
double classicDotScale(float level);

// The orb's period in seconds: 1.5 while transcribing, 4 while recording.
double orbPeriod(bool thinking);

// The orb's energy at time `t` (seconds): breathing between 0.2 and 0.38 in
// silence, raised by the level, never above 1.
double orbEnergy(double t, float level, bool thinking);

// The thinking ripple's progress at time `t`: the fractional part of t / P.
double rippleProgress(double t, bool thinking);

} // namespace lodra::indicator
