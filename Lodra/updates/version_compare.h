#pragma once
// Comparing release versions the way appcast feeds expect: a version is cut
// into runs of digits, runs of other characters and single separators
// ("1.10b2" -> 1 . 10 b 2). Digit runs compare as numbers, letter runs as
// text; where one side has a number and the other letters, the number is the
// later release ("1.0" > "1.0b1"), and where one side runs out, a following
// letter run marks a pre-release ("1.0b" < "1.0", "1.0-rc1" < "1.0") while a following number or
// separator marks a later one ("1.0.1" > "1.0"). Plain C++, any thread.
#include <string_view>

namespace lodra {

// Negative when `a` is the earlier version, zero when they are the same,
// positive when `a` is the later one.
int compareVersions(std::string_view a, std::string_view b);

} // namespace lodra
