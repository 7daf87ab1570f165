#pragma once
// Small UTF-8 helpers for code that has no ICU at hand.
#include <cstdint>
#include <string_view>

namespace nerova::utf8 {

// The first and the last code point of `text` (0 for an empty text or a
// malformed sequence).
char32_t firstCodePoint(std::string_view text);
char32_t lastCodePoint(std::string_view text);

// Han, kana, Hangul and CJK punctuation/full-width forms: scripts written
// without spaces between words.
bool isCJK(char32_t cp);

} // namespace nerova::utf8
