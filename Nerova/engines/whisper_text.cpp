#include "Nerova/engines/whisper_text.h"

#include "Nerova/engines/transcription_engine.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace nerova {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The code point at `pos` and its length, or a negative length for a bad
// sequence (its magnitude: the bytes to replace with one U+FFFD).
int decodeAt(std::string_view text, size_t pos, UChar32& cp)
{
    int32_t i = static_cast<int32_t>(pos);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    U8_NEXT(s, i, static_cast<int32_t>(text.size()), cp);
    const int length = i - static_cast<int32_t>(pos);
    return cp < 0 ? -length : length;
}

} // namespace

std::string toValidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        UChar32 cp = 0;
        const int length = decodeAt(bytes, pos, cp);
        if (length < 0) {
            out += replacement;
            pos += static_cast<size_t>(-length);
        } else {
            out.append(bytes.substr(pos, static_cast<size_t>(length)));
            pos += static_cast<size_t>(length);
        }
    }
    return out;
}

std::string dropTrailingReplacement(std::string text)
{
    while (text.ends_with(replacement))
        text.resize(text.size() - replacement.size());
    return text;
}

size_t characterCount(std::string_view text)
{
    if (text.empty())
        return 0;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return static_cast<size_t>(unicode.countChar32());
    it->setText(unicode);
    size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        ++count;
    return count;
}

std::string joinTrimmed(std::span<const std::string> texts)
{
    std::string out;
    for (const auto& text : texts)
        joinTranscript(out, trimWhitespace(text));
    return out;
}

} // namespace nerova
