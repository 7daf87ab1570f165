#pragma once
// Clean-up of recognized text before it becomes an event. Pure functions,
// safe from any thread; the character table is built once, on first use.
#include <string>
#include <string_view>

namespace nerova {

// Maps traditional Chinese characters to simplified ones, one user-perceived
// character (grapheme cluster) at a time, each looked up once. Text without
// traditional characters comes back unchanged; simplified text is never
// altered (no simplified character is a key of the table), so mapping twice
// equals mapping once. Invalid UTF-8 comes back unchanged.
std::string simplifiedChinese(std::string text);

// Cuts a unit of 1 to 12 characters (grapheme clusters) repeated more than
// five times (one character) or more than three times (longer units) down to
// two copies. Texts shorter than 8 characters and runs of digits are left
// alone. Invalid UTF-8 comes back unchanged.
std::string collapseRepetitions(std::string text);

// The table behind simplifiedChinese(): the simplified form of the character
// `cluster`, or empty when it has none. For tests and tools.
std::string_view simplifiedCharacter(std::string_view cluster);
// Number of entries in the table.
size_t simplifiedTableSize();

} // namespace nerova
