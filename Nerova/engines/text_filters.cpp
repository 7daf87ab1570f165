#include "Nerova/engines/text_filters.h"

#include "Nerova/engines/traditional_to_simplified_table.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace nerova {
namespace {

// Decodes `text` into code points; false for invalid UTF-8.
template <class F>
bool forEachCodePoint(std::string_view text, F&& f)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
        f(static_cast<char32_t>(c), start, i);
    }
    return true;
}

char32_t lookupSimplified(char32_t cp)
{
    const auto table = traditionalToSimplifiedTable();
    if (cp < table.front().traditional || cp > table.back().traditional)
        return 0;
    auto it = std::lower_bound(table.begin(), table.end(), cp,
                               [](const TraditionalSimplifiedPair& pair, char32_t key) { return pair.traditional < key; });
    return it != table.end() && it->traditional == cp ? it->simplified : 0;
}

void appendUtf8(std::string& out, char32_t cp)
{
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
    (void)error; // cp comes from the table or valid input: always encodable
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// The text split into user-perceived characters (extended grapheme
// clusters). Empty for invalid UTF-8 or when ICU fails.
std::vector<std::string_view> graphemeClusters(std::string_view text)
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    std::vector<std::string_view> clusters;
    if (!forEachCodePoint(text, [](char32_t, int32_t, int32_t) {}))
        return clusters;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            iterator.reset();
            return clusters;
        }
    }
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return clusters;
    iterator->setText(ut, status);
    if (U_SUCCESS(status)) {
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
            clusters.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    }
    // Detach the iterator from the UText before closing it.
    iterator->setText(icu::UnicodeString());
    utext_close(ut);
    return clusters;
}

// The one code point of a cluster made of exactly one, else 0.
char32_t soleCodePoint(std::string_view cluster)
{
    char32_t only = 0;
    int count = 0;
    forEachCodePoint(cluster, [&](char32_t cp, int32_t, int32_t) {
        only = cp;
        ++count;
    });
    return count == 1 ? only : 0;
}

bool isDigitCluster(std::string_view cluster)
{
    bool digit = false;
    bool first = true;
    forEachCodePoint(cluster, [&](char32_t cp, int32_t, int32_t) {
        if (first)
            digit = u_isdigit(static_cast<UChar32>(cp));
        first = false;
    });
    return digit;
}

} // namespace

std::string_view simplifiedCharacter(std::string_view cluster)
{
    const char32_t cp = soleCodePoint(cluster);
    if (cp == 0)
        return {};
    const char32_t simplified = lookupSimplified(cp);
    if (simplified == 0)
        return {};
    // Interned UTF-8 forms of the values, built once.
    static const std::vector<std::string> values = [] {
        std::vector<std::string> out;
        for (const auto& pair : traditionalToSimplifiedTable()) {
            out.emplace_back();
            appendUtf8(out.back(), pair.simplified);
        }
        return out;
    }();
    const auto table = traditionalToSimplifiedTable();
    const auto index = std::lower_bound(table.begin(), table.end(), cp,
                                        [](const TraditionalSimplifiedPair& p, char32_t k) { return p.traditional < k; })
        - table.begin();
    return values[static_cast<size_t>(index)];
}

size_t simplifiedTableSize()
{
    return traditionalToSimplifiedTable().size();
}

std::string simplifiedChinese(std::string text)
{
    // Fast path without allocation: no code point of the text is a key.
    bool anyKey = false;
    if (!forEachCodePoint(text, [&](char32_t cp, int32_t, int32_t) { anyKey = anyKey || lookupSimplified(cp) != 0; })
        || !anyKey)
        return text;

    const auto clusters = graphemeClusters(text);
    if (clusters.empty())
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::string_view cluster : clusters) {
        const char32_t cp = soleCodePoint(cluster);
        const char32_t simplified = cp ? lookupSimplified(cp) : 0;
        if (simplified)
            appendUtf8(out, simplified);
        else
            out.append(cluster);
    }
    return out;
}

std::string collapseRepetitions(std::string text)
{
    constexpr size_t minLength = 8;
    constexpr size_t maxUnit = 12;
    if (text.size() < minLength) // fewer bytes than characters needed
        return text;
    const auto clusters = graphemeClusters(text);
    const size_t n = clusters.size();
    if (n < minLength)
        return text;

    std::vector<bool> digit(n);
    for (size_t k = 0; k < n; ++k)
        digit[k] = isDigitCluster(clusters[k]);

    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    bool changed = false;
    while (i < n) {
        const size_t r = n - i;
        size_t bestUnit = 0, bestReps = 0;
        if (r >= 2) {
            const size_t maxL = std::min(maxUnit, r / 2);
            for (size_t unit = 1; unit <= maxL; ++unit) {
                // Numbers are not repetitions: a unit made only of digits never
                // qualifies ("100000000" stays as it is).
                if (std::all_of(digit.begin() + static_cast<std::ptrdiff_t>(i),
                                digit.begin() + static_cast<std::ptrdiff_t>(i + unit), [](bool d) { return d; }))
                    continue;
                size_t reps = 1;
                while (i + (reps + 1) * unit <= n
                       && std::equal(clusters.begin() + static_cast<std::ptrdiff_t>(i),
                                     clusters.begin() + static_cast<std::ptrdiff_t>(i + unit),
                                     clusters.begin() + static_cast<std::ptrdiff_t>(i + reps * unit)))
                    ++reps;
                const bool qualifies = unit == 1 ? reps > 5 : reps > 3;
                if (qualifies && unit * reps > bestUnit * bestReps) {
                    bestUnit = unit;
                    bestReps = reps;
                }
            }
        }
        if (bestUnit > 0) {
            for (size_t k = i; k < i + 2 * bestUnit; ++k)
                out.append(clusters[k]);
            i += bestUnit * bestReps;
            changed = true;
        } else {
            out.append(clusters[i]);
            ++i;
        }
    }
    return changed ? out : text;
}

} // namespace nerova
