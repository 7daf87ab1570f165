#include "Lodra/updates/release_notes.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lodra {
namespace {

// What a tag is to the notes' text.
enum Trait : unsigned {
    kept = 1,   // lays text out: written (without attributes) while the nesting allows
    block = 2,  // starts a block: ends an open paragraph; a space when its tag goes
    empty = 4,  // never has content or an end tag (HTML's void elements)
    hidden = 8, // its content is not text anyone reads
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
    // drop text outside their cells and cost far more).
    std::string_view writtenAs = name;
};

// Sorted by name. Every tag not named here goes and keeps its content.
constexpr std::array elements{
    Element{"address", kept | block},
    Element{"area", empty},
    Element{"base", empty},
    Element{"basefont", empty},
    Element{"bgsound", empty},
    Element{"blockquote", kept | block},
    Element{"br", kept | empty},
    Element{"caption", kept | block, Group::caption, "div"},
    Element{"center", kept | block},
    Element{"col", empty},
    Element{"dd", kept | block, Group::term},
    Element{"div", kept | block},
    Element{"dl", kept | block, Group::termList},
    Element{"dt", kept | block, Group::term},
    Element{"embed", empty},
    Element{"frame", empty},
    Element{"h1", kept | block},
    Element{"h2", kept | block},
    Element{"h3", kept | block},
    Element{"h4", kept | block},
    Element{"h5", kept | block},
    Element{"h6", kept | block},
    Element{"hr", kept | block | empty},
    Element{"img", empty},
    Element{"input", empty},
    Element{"keygen", empty},
    Element{"li", kept | block, Group::item},
    Element{"link", empty},
    Element{"meta", empty},
    Element{"ol", kept | block, Group::list},
    Element{"p", kept | block, Group::paragraph},
    Element{"param", empty},
    Element{"pre", kept | block},
    Element{"script", hidden},
    Element{"source", empty},
    Element{"style", hidden},
    Element{"table", kept | block, Group::table, "div"},
    Element{"tbody", kept, Group::none, "div"},
    Element{"td", kept | block, Group::cell, "div"},
    Element{"tfoot", kept, Group::none, "div"},
    Element{"th", kept | block, Group::cell, "div"},
    Element{"thead", kept, Group::none, "div"},
    Element{"title", hidden},
    Element{"tr", kept | block, Group::row, "div"},
    Element{"track", empty},
    Element{"ul", kept | block, Group::list},
    Element{"wbr", empty},
};

// The most elements kept open (their tags written or not); those deeper
// are only counted. It keeps what a pass holds small however deep the notes
// nest.
constexpr size_t maxOpenElements = 1024;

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
constexpr std::uint64_t nameKeyStart = 1469598103934665603ULL;
constexpr std::uint64_t addToKey(std::uint64_t key, char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c - u'A' + u'a');
    return (key ^ c) * 1099511628211ULL;
}

// The elements' keys, sorted, each with its index in `elements`.
constexpr auto elementKeys = [] {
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

TagName tagName(QStringView name)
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

QLatin1String latin1(std::string_view name)
{
    return QLatin1String(name.data(), qsizetype(name.size()));
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Finds `needle` in the notes from a position on, remembering where it
// found none: a later search from there on answers at once, so searches
// that fail again and again stay linear in all.
class Finder {
public:
    Finder(QStringView text, QStringView needle, Qt::CaseSensitivity cs = Qt::CaseSensitive)
        : text_(text)
        , needle_(needle)
        , cs_(cs)
    {
    }
    qsizetype from(qsizetype start)
    {
        if (start >= noneFrom_)
            return -1;
        const qsizetype at = text_.indexOf(needle_, start, cs_);
        if (at < 0)
            noneFrom_ = start;
        return at;
    }

private:
    QStringView text_;
    QStringView needle_;
    Qt::CaseSensitivity cs_;
    qsizetype noneFrom_ = std::numeric_limits<qsizetype>::max();
};

class Bounder {
public:
    explicit Bounder(QStringView notes)
        : in_(notes)
        , tagEnd_(notes, u">")
        , doubleQuote_(notes, u"\"")
        , singleQuote_(notes, u"'")
        , commentEnd_(notes, u"-->")
        , scriptEnd_(notes, u"</script", Qt::CaseInsensitive)
        , styleEnd_(notes, u"</style", Qt::CaseInsensitive)
        , titleEnd_(notes, u"</title", Qt::CaseInsensitive)
    {
        out_.reserve(std::min(notes.size(), maxNotesMarkup) + 64);
    }

    QString run()
    {
        qsizetype at = 0;
        while (at < in_.size() && !cut_) {
            const qsizetype lt = in_.indexOf(u'<', at);
            text(in_.mid(at, (lt < 0 ? in_.size() : lt) - at));
            if (lt < 0 || cut_)
                break;
            at = markup(lt);
        }
        if (cut_)
            out_ += QStringLiteral("…");
        closeDownTo(0);
        return out_;
    }

private:
    struct Open {
        TagName tag;
        bool written;
    };

    // A space between the text of two blocks whose tags go (one is enough).
    void space()
    {
        if (!out_.isEmpty() && !isSpace(out_.back()))
            out_ += QLatin1Char(' ');
    }

    // Text as it stands (its character references are the parser's to
    // read), up to the length allowed.
    void text(QStringView run)
    {
        const qsizetype room = maxNotesMarkup - out_.size();
        if (run.size() <= room) {
            out_ += run;
            return;
        }
        if (std::all_of(run.begin(), run.end(), isSpace))
            return;
        qsizetype take = std::max<qsizetype>(room, 0);
        // Not inside a character reference or between a surrogate pair.
        const qsizetype amp = run.first(take).lastIndexOf(u'&');
        if (amp >= 0 && take - amp < 12 && run.first(take).indexOf(u';', amp) < 0)
            take = amp;
        if (take > 0 && run[take - 1].isHighSurrogate())
            take -= 1;
        out_ += run.first(take);
        cut_ = true;
    }

    // The markup that starts at `lt` (a '<'); where the text goes on.
    qsizetype markup(qsizetype lt)
    {
        const QChar next = lt + 1 < in_.size() ? in_[lt + 1] : QChar();
        if (next == u'!' && in_.mid(lt).startsWith(u"<!--")) {
            // A comment. One never closed hides nothing: only its opening
            // goes.
            const qsizetype end = commentEnd_.from(lt + 4);
            return end < 0 ? lt + 4 : end + 3;
        }
        if (next == u'!' || next == u'?' || (next == u'/' && !(lt + 2 < in_.size() && isAsciiLetter(in_[lt + 2]))))
            return skipTo(tagEnd_.from(lt + 1), lt);
        const bool closing = next == u'/';
        const qsizetype nameStart = lt + (closing ? 2 : 1);
        if (nameStart >= in_.size() || !isAsciiLetter(in_[nameStart])) {
            out_ += QStringLiteral("&lt;");
            return lt + 1;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < in_.size() && !isSpace(in_[nameEnd]) && in_[nameEnd] != u'/' && in_[nameEnd] != u'>')
            ++nameEnd;
        const qsizetype end = tagEnd(nameEnd);
        if (end < 0) {
            // Never closed: the characters are text.
            out_ += QStringLiteral("&lt;");
            return lt + 1;
        }
        const TagName tag = tagName(in_.mid(nameStart, nameEnd - nameStart));
        if (closing) {
            endTag(tag);
            return end + 1;
        }
        if (tag.is(hidden)) {
            if (const qsizetype after = hiddenEnd(tag, end + 1); after >= 0)
                return after;
            return end + 1; // never closed: its content is text after all
        }
        startTag(tag, in_[end - 1] == u'/');
        return end + 1;
    }

    // Past the '>' at `gt`, or the '<' at `lt` as text when there is none.
    qsizetype skipTo(qsizetype gt, qsizetype lt)
    {
        if (gt >= 0)
            return gt + 1;
        out_ += QStringLiteral("&lt;");
        return lt + 1;
    }

    // The '>' that ends a tag whose attributes start at `from`: the first
    // one outside a quoted attribute value, or, when a quote is never
    // closed, the first one at all. -1 when there is none. One walk over
    // the tag, each quoted value passed over in one search, so a tag costs
    // its length however many attributes it holds.
    //
    // A walk that meets the end of the notes, or a quote never closed,
    // before the tag's end is remembered: a later walk from a tag further
    // on would meet the same (unless it starts inside a quoted value of the
    // first), so it answers at once. Tags that never end therefore cost
    // their length once, not once for every '<' after them.
    qsizetype tagEnd(qsizetype from)
    {
        const qsizetype first = tagEnd_.from(from);
        if (first < 0)
            return -1;
        if (from >= unendedFrom_)
            return unendedAt_ == Unended::atQuote ? first : -1;
        QChar previous;
        for (qsizetype i = from; i < in_.size(); ++i) {
            const QChar c = in_[i];
            if (c == u'>')
                return i;
            if ((c == u'"' || c == u'\'') && previous == u'=') {
                const qsizetype closed = (c == u'"' ? doubleQuote_ : singleQuote_).from(i + 1);
                if (closed < 0) {
                    unendedFrom_ = from;
                    unendedAt_ = Unended::atQuote;
                    return first;
                }
                i = closed;
                previous = c;
                continue;
            }
            if (!isSpace(c))
                previous = c;
        }
        unendedFrom_ = from;
        unendedAt_ = Unended::atEnd;
        return -1;
    }

    // Past the end tag of the hidden element `tag` whose content starts at
    // `from`; -1 when it is never closed.
    qsizetype hiddenEnd(const TagName& tag, qsizetype from)
    {
        Finder& finder = tag.name() == "script" ? scriptEnd_ : tag.name() == "style" ? styleEnd_ : titleEnd_;
        const qsizetype end = finder.from(from);
        if (end < 0)
            return -1;
        const qsizetype gt = tagEnd_.from(end);
        return gt < 0 ? in_.size() : gt + 1;
    }

    void startTag(const TagName& tag, bool selfClosing)
    {
        // The ends HTML implies: a new item ends the open one of its list,
        // a new row or cell the open one of its table, a block an open
        // paragraph.
        switch (tag.group()) {
        case Group::item: closeNearest(Group::item, {Group::list, Group::table, Group::cell}); break;
        case Group::term: closeNearest(Group::term, {Group::termList, Group::table, Group::cell}); break;
        case Group::row: closeNearest(Group::row, {Group::table}); break;
        case Group::cell: closeNearest(Group::cell, {Group::row, Group::table}); break;
        default: break;
        }
        if (tag.is(block))
            closeNearest(Group::paragraph, {Group::table, Group::cell, Group::caption});

        const bool room = out_.size() < maxNotesMarkup;
        if (tag.is(empty)) {
            if (!room)
                return;
            if (tag.is(kept))
                out_ += QLatin1Char('<') + latin1(tag.writtenAs()) + QLatin1Char('>');
            else if (tag.is(block))
                space();
            return;
        }
        if (open_.size() >= maxOpenElements) {
            // Deeper than anyone writes: only counted, so that the end
            // tags that close these go to them.
            if (!selfClosing)
                ++overflow_;
            if (tag.is(block) && room)
                space();
            return;
        }
        const bool write = tag.is(kept) && writtenDepth_ < maxNotesNesting && room;
        push({tag, write});
        if (write) {
            out_ += QLatin1Char('<') + latin1(tag.writtenAs()) + QLatin1Char('>');
            ++writtenDepth_;
        } else if (tag.is(block) && room) {
            space();
        }
        if (selfClosing)
            closeDownTo(open_.size() - 1);
    }

    void endTag(const TagName& tag)
    {
        if (tag.is(empty))
            return;
        if (overflow_ > 0) {
            --overflow_;
            if (tag.is(block) && out_.size() < maxNotesMarkup)
                space();
            return;
        }
        const auto open = byName_.find(tag.key);
        if (open != byName_.end() && !open->second.empty())
            closeDownTo(open->second.back());
    }

    // The innermost open element of a group, if any.
    [[nodiscard]] std::optional<size_t> innermost(Group group) const
    {
        const auto& open = byGroup_[static_cast<size_t>(group)];
        return open.empty() ? std::nullopt : std::optional(open.back());
    }

    // Closes the innermost open element of `group` (and all inside it),
    // unless one of `fences` is open inside it.
    void closeNearest(Group group, std::initializer_list<Group> fences)
    {
        const auto at = innermost(group);
        if (!at)
            return;
        for (const Group fence : fences) {
            if (const auto inside = innermost(fence); inside && *inside > *at)
                return;
        }
        closeDownTo(*at);
    }

    void push(const Open& open)
    {
        const size_t index = open_.size();
        open_.push_back(open);
        byName_[open.tag.key].push_back(index);
        byGroup_[static_cast<size_t>(open.tag.group())].push_back(index);
    }

    // Closes the open elements from the innermost down to the one at `index`.
    void closeDownTo(size_t index)
    {
        while (open_.size() > index) {
            const Open& o = open_.back();
            if (o.written) {
                out_ += QLatin1String("</") + latin1(o.tag.writtenAs())
                    + QLatin1Char('>');
                --writtenDepth_;
            } else if (o.tag.is(block) && out_.size() < maxNotesMarkup) {
                space();
            }
            byName_[o.tag.key].pop_back();
            byGroup_[static_cast<size_t>(o.tag.group())].pop_back();
            open_.pop_back();
        }
    }

    QStringView in_;
    QString out_;
    std::vector<Open> open_;
    // Where in open_ the open elements of each name, and of each group, are.
    std::unordered_map<std::uint64_t, std::vector<size_t>> byName_;
    std::array<std::vector<size_t>, static_cast<size_t>(Group::count)> byGroup_;
    int writtenDepth_ = 0;
    size_t overflow_ = 0;
    bool cut_ = false;
    // Where a walk to a tag's end met the end of the notes or a quote never
    // closed (tagEnd).
    enum class Unended { atEnd, atQuote };
    qsizetype unendedFrom_ = std::numeric_limits<qsizetype>::max();
    Unended unendedAt_ = Unended::atEnd;
    Finder tagEnd_;
    Finder doubleQuote_;
    Finder singleQuote_;
    Finder commentEnd_;
    Finder scriptEnd_;
    Finder styleEnd_;
    Finder titleEnd_;
};

// Names of elements that mark notes as HTML beside those of `elements`:
// the inline ones and the frame of a page. Sorted.
constexpr std::array<std::string_view, 41> markupOnlyNames = {
    "a", "abbr", "article", "aside", "b", "big", "body", "cite", "code", "del", "details", "dfn", "em", "figcaption",
    "figure", "font", "footer", "head", "header", "html", "i", "ins", "kbd", "main", "mark", "nav", "nobr", "q", "s",
    "samp", "section", "small", "span", "strike", "strong", "sub", "summary", "sup", "tt", "u", "var",
};

bool isMarkupName(QStringView name)
{
    if (tagName(name).element >= 0)
        return true;
    if (name.size() > 10)
        return false;
    char lower[10];
    for (qsizetype i = 0; i < name.size(); ++i)
        lower[i] = static_cast<char>(name[i].toLower().unicode());
    const std::string_view key(lower, static_cast<size_t>(name.size()));
    return std::binary_search(markupOnlyNames.begin(), markupOnlyNames.end(), key);
}

// Whether the notes hold HTML anywhere: a start or end tag of an element
// HTML knows (with a '>' after it), a comment or a document type. Plain
// text that only uses the characters ("1 < 2", "<Enter>") is not. One
// pass: each '<' looks at the name after it and no further.
bool holdsMarkup(QStringView notes)
{
    const qsizetype lastGt = notes.lastIndexOf(u'>');
    for (qsizetype lt = notes.indexOf(u'<'); lt >= 0 && lt < lastGt; lt = notes.indexOf(u'<', lt + 1)) {
        const QStringView rest = notes.sliced(lt + 1);
        if (rest.startsWith(u"!--") || rest.startsWith(u"!doctype", Qt::CaseInsensitive))
            return true;
        const qsizetype start = rest.startsWith(u'/') ? 1 : 0;
        qsizetype end = start;
        while (end < rest.size() && end - start <= 10 && (isAsciiLetter(rest[end]) || (end > start && rest[end].isDigit())))
            ++end;
        if (end == start || end - start > 10 || end >= rest.size())
            continue;
        if ((isSpace(rest[end]) || rest[end] == u'>' || rest[end] == u'/') && isMarkupName(rest.sliced(start, end - start)))
            return true;
    }
    return false;
}

// A document that loads nothing its HTML names: no style sheet (which the
// parser would read while it parses, from any file the notes name) and no
// image, from a file or the network. The bounded markup names none; this
// holds should it ever.
class NotesDocument : public QTextDocument {
public:
    NotesDocument()
    {
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

QString boundedNotesMarkup(QStringView notes)
{
    return Bounder(notes).run();
}

QString releaseNotesText(const QString& notes)
{
    QString text;
    if (holdsMarkup(notes)) {
        NotesDocument document;
        document.setHtml(boundedNotesMarkup(notes));
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            if (block.textList() && !block.text().trimmed().isEmpty())
                text += QStringLiteral("• ");
            text += block.text();
        }
    } else {
        text = notes.first(std::min(notes.size(), maxNotesMarkup));
        // Text beyond what is read makes the notes end with "…".
        const QStringView rest = QStringView(notes).sliced(text.size());
        if (!std::all_of(rest.begin(), rest.end(), isSpace))
            text += QStringLiteral("…");
    }
    // Feeds indent their CDATA: drop the indentation and runs of blank lines.
    static const QRegularExpression indent(QStringLiteral("^[ \\t]+|[ \\t]+$"), QRegularExpression::MultilineOption);
    static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    text.replace(QChar::ObjectReplacementCharacter, QString());
    text.remove(indent);
    text.replace(blankRuns, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (text.size() <= maxNotesText)
        return text;
    // Cut after the last word that fits.
    qsizetype end = maxNotesText - 1;
    qsizetype space = end;
    while (space > end / 2 && !text[space].isSpace())
        --space;
    if (space > end / 2)
        end = space;
    else if (text[end - 1].isHighSurrogate())
        end -= 1;
    return text.first(end).trimmed() + QStringLiteral("…");
}

} // namespace lodra
