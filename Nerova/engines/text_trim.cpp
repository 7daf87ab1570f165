#include "Nerova/engines/text_trim.h"

namespace nerova {

namespace {

// Length in bytes of a white-space code point starting at `s`, or 0.
size_t spaceAt(std::string_view s)
{
    if (s.empty())
        return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (s.size() >= 2 && c == 0xC2) {
        unsigned char d = static_cast<unsigned char>(s[1]);
        return (d == 0x85 || d == 0xA0) ? 2 : 0;
    }
    if (s.size() >= 3) {
        unsigned char d = static_cast<unsigned char>(s[1]), e = static_cast<unsigned char>(s[2]);
        if (c == 0xE1 && d == 0x9A && e == 0x80)
            return 3; // U+1680
        if (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF))
            return 3; // U+2000–U+200A, U+2028, U+2029, U+202F
        if (c == 0xE2 && d == 0x81 && e == 0x9F)
            return 3; // U+205F
        if (c == 0xE3 && d == 0x80 && e == 0x80)
            return 3; // U+3000
    }
    return 0;
}

// Length of a white-space code point ending at the end of `s`, or 0.
size_t spaceBefore(std::string_view s)
{
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        std::string_view tail = s.substr(s.size() - n);
        if (spaceAt(tail) == n)
            return n;
    }
    return 0;
}

} // namespace

std::string trimWhitespace(std::string_view text)
{
    while (size_t n = spaceAt(text))
        text.remove_prefix(n);
    while (size_t n = spaceBefore(text))
        text.remove_suffix(n);
    return std::string(text);
}

} // namespace nerova
