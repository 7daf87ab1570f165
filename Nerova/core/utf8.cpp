#include "Nerova/core/utf8.h"

namespace nerova::utf8 {
namespace {

char32_t decodeAt(std::string_view text, size_t pos)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(pos);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || pos + length > text.size())
        return 0;
    if (length == 1)
        return lead;
    char32_t cp = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((b(pos + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(pos + i) & 0x3F);
    }
    return cp;
}

} // namespace

char32_t firstCodePoint(std::string_view text)
{
    return text.empty() ? 0 : decodeAt(text, 0);
}

char32_t lastCodePoint(std::string_view text)
{
    if (text.empty())
        return 0;
    size_t pos = text.size() - 1;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        --pos;
    return decodeAt(text, pos);
}

bool isCJK(char32_t cp)
{
    return (cp >= 0x2E80 && cp <= 0x2FDF)     // radicals
        || (cp >= 0x3000 && cp <= 0x30FF)     // CJK punctuation, hiragana, katakana
        || (cp >= 0x3100 && cp <= 0x31FF)     // bopomofo, kana extensions
        || (cp >= 0x3400 && cp <= 0x4DBF)     // extension A
        || (cp >= 0x4E00 && cp <= 0x9FFF)     // unified ideographs
        || (cp >= 0xAC00 && cp <= 0xD7AF)     // Hangul syllables
        || (cp >= 0xF900 && cp <= 0xFAFF)     // compatibility ideographs
        || (cp >= 0xFF00 && cp <= 0xFFEF)     // full-width forms
        || (cp >= 0x20000 && cp <= 0x3FFFF);  // extensions B and later
}

} // namespace nerova::utf8
