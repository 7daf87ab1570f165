#pragma once
#include <string>
#include <string_view>

namespace nerova {

// `text` without white space and line breaks at either end: ASCII white
// space plus the Unicode spaces recognizers emit (U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string trimWhitespace(std::string_view text);

} // namespace nerova
