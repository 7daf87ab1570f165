#pragma once
// The elements release notes may name, and what each is to the text the
// update window shows: the table the notes' rewrite (release_notes.cpp)
// reads.
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace lodra::notes {

// What a tag is to the notes' text.
enum Trait : unsigned {
    kept = 1,    // lays text out: written (without attributes) while the nesting allows
    block = 2,   // starts a block: ends an open paragraph; a space when its tag goes
    empty = 4,   // never has content or an end tag (HTML's void elements)
    hidden = 8,  // its content is not text anyone reads
    inlined = 16, // sits inside a line of text: markup in notes read as lines
};

// The elements whose start ends another one that is open (HTML's implied
// end tags), and those that keep it from doing so.
enum class Group { none, paragraph, item, list, term, termList, row, cell, table, caption, count };

struct Element {
    std::string_view name;
    unsigned traits;
    Group group = Group::none;
    // The tag written in its place: tables are written as plain blocks,
    // one line to a cell, as the window shows them (the parser's tables
    // drop text outside their cells and cost far more); the sections of a
    // page as the blocks they are.
    std::string_view writtenAs = name;
};

// Sorted by name. Every tag not named here goes and keeps its content; so
// do those named without a trait. A tag of any element here but the
// inline ones makes notes an HTML document.
inline constexpr std::array elements{
    Element{"a", inlined},
    Element{"abbr", inlined},
    Element{"address", kept | block},
    Element{"area", empty},
    Element{"article", kept | block, Group::none, "div"},
    Element{"aside", kept | block, Group::none, "div"},
    Element{"b", inlined},
    Element{"base", empty},
    Element{"basefont", empty},
    Element{"bgsound", empty},
    Element{"big", inlined},
    Element{"blockquote", kept | block},
    Element{"body", 0},
    Element{"br", kept | empty | inlined},
    Element{"caption", kept | block, Group::caption, "div"},
    Element{"center", kept | block},
    Element{"cite", inlined},
    Element{"code", inlined},
    Element{"col", empty},
    Element{"dd", kept | block, Group::term},
    Element{"del", inlined},
    Element{"details", kept | block, Group::none, "div"},
    Element{"dfn", inlined},
    Element{"div", kept | block},
    Element{"dl", kept | block, Group::termList},
    Element{"dt", kept | block, Group::term},
    Element{"em", inlined},
    Element{"embed", empty},
    Element{"figcaption", kept | block, Group::none, "div"},
    Element{"figure", kept | block, Group::none, "div"},
    Element{"font", inlined},
    Element{"footer", kept | block, Group::none, "div"},
    Element{"frame", empty},
    Element{"h1", kept | block},
    Element{"h2", kept | block},
    Element{"h3", kept | block},
    Element{"h4", kept | block},
    Element{"h5", kept | block},
    Element{"h6", kept | block},
    Element{"head", 0},
    Element{"header", kept | block, Group::none, "div"},
    Element{"hr", kept | block | empty},
    Element{"html", 0},
    Element{"i", inlined},
    Element{"img", empty | inlined},
    Element{"input", empty},
    Element{"ins", inlined},
    Element{"kbd", inlined},
    Element{"keygen", empty},
    Element{"li", kept | block, Group::item},
    Element{"link", empty},
    Element{"main", kept | block, Group::none, "div"},
    Element{"mark", inlined},
    Element{"meta", empty},
    Element{"nav", kept | block, Group::none, "div"},
    Element{"nobr", inlined},
    Element{"ol", kept | block, Group::list},
    Element{"p", kept | block, Group::paragraph},
    Element{"param", empty},
    Element{"pre", kept | block},
    Element{"q", inlined},
    Element{"s", inlined},
    Element{"samp", inlined},
    Element{"script", hidden},
    Element{"section", kept | block, Group::none, "div"},
    Element{"small", inlined},
    Element{"source", empty},
    Element{"span", inlined},
    Element{"strike", inlined},
    Element{"strong", inlined},
    Element{"style", hidden},
    Element{"sub", inlined},
    Element{"summary", kept | block, Group::none, "div"},
    Element{"sup", inlined},
    Element{"table", kept | block, Group::table, "div"},
    Element{"tbody", kept, Group::none, "div"},
    Element{"td", kept | block, Group::cell, "div"},
    Element{"tfoot", kept, Group::none, "div"},
    Element{"th", kept | block, Group::cell, "div"},
    Element{"thead", kept, Group::none, "div"},
    Element{"title", hidden},
    Element{"tr", kept | block, Group::row, "div"},
    Element{"track", empty},
    Element{"tt", inlined},
    Element{"u", inlined},
    Element{"ul", kept | block, Group::list},
    Element{"var", inlined},
    Element{"wbr", empty | inlined},
};

// The longest name in `elements`.
inline constexpr qsizetype longestElementName = 10;
static_assert(std::all_of(elements.begin(), elements.end(),
                          [](const Element& e) { return qsizetype(e.name.size()) <= longestElementName; }));

// The element a tag names: its index in `elements`, or -1; `key` tells any
// two names apart (case aside).
struct TagName {
    int element = -1;
    std::uint64_t key = 0;
    [[nodiscard]] unsigned traits() const { return element < 0 ? 0u : elements[static_cast<size_t>(element)].traits; }
    [[nodiscard]] bool is(unsigned trait) const { return (traits() & trait) != 0; }
    [[nodiscard]] std::string_view name() const { return elements[static_cast<size_t>(element)].name; }
    [[nodiscard]] std::string_view writtenAs() const { return elements[static_cast<size_t>(element)].writtenAs; }
    [[nodiscard]] Group group() const { return element < 0 ? Group::none : elements[static_cast<size_t>(element)].group; }
};

// A name's key, case aside (FNV-1a over its lowercase UTF-16 units).
inline constexpr std::uint64_t nameKeyStart = 1469598103934665603ULL;
constexpr std::uint64_t addToKey(std::uint64_t key, char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c - u'A' + u'a');
    return (key ^ c) * 1099511628211ULL;
}

// The elements' keys, sorted, each with its index in `elements`.
inline constexpr auto elementKeys = [] {
    std::array<std::pair<std::uint64_t, int>, elements.size()> keys{};
    for (size_t i = 0; i < elements.size(); ++i) {
        std::uint64_t key = nameKeyStart;
        for (const char c : elements[i].name)
            key = addToKey(key, static_cast<char16_t>(c));
        keys[i] = {key, static_cast<int>(i)};
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}();

inline TagName tagName(QStringView name)
{
    TagName tag;
    tag.key = nameKeyStart;
    for (const QChar c : name)
        tag.key = addToKey(tag.key, c.unicode());
    const auto found = std::lower_bound(elementKeys.begin(), elementKeys.end(), std::pair(tag.key, -1));
    if (found != elementKeys.end() && found->first == tag.key)
        tag.element = found->second;
    return tag;
}

} // namespace lodra::notes
