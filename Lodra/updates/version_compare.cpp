#include "Lodra/updates/version_compare.h"

#include <algorithm>
#include <string>
#include <vector>

namespace lodra {
namespace {

enum class PartKind { number, text, separator };

struct Part {
    PartKind kind;
    std::string_view text;
};

PartKind kindOf(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return PartKind::number;
    // Dots and white space separate; everything else (letters, "-" and "+"
    // of "1.0-beta", any byte of a non-ASCII character) is text.
    if (c == '.' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
        return PartKind::separator;
    return PartKind::text;
}

std::vector<Part> split(std::string_view version)
{
    std::vector<Part> parts;
    size_t start = 0;
    while (start < version.size()) {
        const PartKind kind = kindOf(static_cast<unsigned char>(version[start]));
        size_t end = start + 1;
        // Each separator is a part of its own; digits and text run on.
        if (kind != PartKind::separator)
            while (end < version.size() && kindOf(static_cast<unsigned char>(version[end])) == kind)
                ++end;
        parts.push_back({kind, version.substr(start, end - start)});
        start = end;
    }
    return parts;
}

// Digit runs of any length: leading zeros dropped, then the longer run is the
// larger number, else the text order decides.
int compareNumbers(std::string_view a, std::string_view b)
{
    auto trim = [](std::string_view s) {
        const size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : s.substr(first);
    };
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int compareVersions(std::string_view a, std::string_view b)
{
    const std::vector<Part> pa = split(a);
    const std::vector<Part> pb = split(b);
    const size_t common = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < common; ++i) {
        const Part& x = pa[i];
        const Part& y = pb[i];
        if (x.kind == y.kind) {
            int order = 0;
            if (x.kind == PartKind::number)
                order = compareNumbers(x.text, y.text);
            else if (x.kind == PartKind::text)
                order = x.text.compare(y.text) < 0 ? -1 : (x.text == y.text ? 0 : 1);
            if (order != 0)
                return order;
            continue;
        }
        // Different kinds: text (a pre-release tag) is the earlier one; else a
        // number beats a separator.
        if (x.kind == PartKind::text)
            return -1;
        if (y.kind == PartKind::text)
            return 1;
        return x.kind == PartKind::number ? 1 : -1;
    }
    if (pa.size() == pb.size())
        return 0;
    // One side goes on: a text part there is a pre-release of the shorter
    // version, anything else a later release.
    const bool aLonger = pa.size() > pb.size();
    const Part& extra = aLonger ? pa[common] : pb[common];
    const int longerIsLater = extra.kind == PartKind::text ? -1 : 1;
    return aLonger ? longerIsLater : -longerIsLater;
}

} // namespace lodra
