#include "Lodra/updates/release_notes.h"

#include "Lodra/updates/notes_elements.h"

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

using namespace notes;

// The most elements kept open (their tags written or not); those deeper
// are only counted. It keeps what a pass holds small however deep the notes
// nest.
constexpr size_t maxOpenElements = 1024;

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
// that fail again and again stay linear in all. A search that finds it
// costs the way to it, which each caller then passes over. Adds the
// characters it looks at to `looked`.
class Finder {
public:
    Finder(QStringView text, QStringView needle, qsizetype& looked, Qt::CaseSensitivity cs = Qt::CaseSensitive)
        : text_(text)
        , needle_(needle)
        , looked_(looked)
        , cs_(cs)
    {
    }
    qsizetype from(qsizetype start)
    {
        if (start >= noneFrom_)
            return -1;
        const qsizetype at = text_.indexOf(needle_, start, cs_);
        looked_ += std::max<qsizetype>((at < 0 ? text_.size() : at + needle_.size()) - start, 0);
        if (at < 0)
            noneFrom_ = start;
        return at;
    }

private:
    QStringView text_;
    QStringView needle_;
    qsizetype& looked_;
    Qt::CaseSensitivity cs_;
    qsizetype noneFrom_ = std::numeric_limits<qsizetype>::max();
};

// The rewrite. Every scan it makes is one of two kinds, so that a pass
// costs the length of the notes whatever they leave unfinished: a scan the
// rewrite then passes over (text, a tag or comment up to its end, a name,
// which ends at the next '<'), or one whose failure is remembered so that
// it is never made again (an end never found: Finder, tagEnd).
class Bounder {
public:
    Bounder(QStringView notes, NotesReading reading)
        : in_(notes)
        , lines_(reading == NotesReading::lines)
        , tagEnd_(notes, u">", looked_)
        , doubleQuote_(notes, u"\"", looked_)
        , singleQuote_(notes, u"'", looked_)
        , commentEnd_(notes, u"-->", looked_)
        , scriptEnd_(notes, u"</script", looked_, Qt::CaseInsensitive)
        , styleEnd_(notes, u"</style", looked_, Qt::CaseInsensitive)
        , titleEnd_(notes, u"</title", looked_, Qt::CaseInsensitive)
    {
        out_.reserve(std::min(notes.size(), maxNotesMarkup) + 64);
    }

    QString run()
    {
        // Lines keep their blanks, as plain text does.
        if (lines_)
            out_ += QStringLiteral("<p style=\"white-space: pre-wrap\">");
        qsizetype at = 0;
        while (at < in_.size() && !cut_) {
            const qsizetype lt = in_.indexOf(u'<', at);
            looked_ += (lt < 0 ? in_.size() : lt + 1) - at;
            text(in_.sliced(at, (lt < 0 ? in_.size() : lt) - at));
            if (lt < 0 || cut_)
                break;
            at = markup(lt);
        }
        if (cut_)
            out_ += QStringLiteral("…");
        closeDownTo(0);
        if (lines_)
            out_ += QStringLiteral("</p>");
        return out_;
    }

    // The characters of the notes the pass looked at (one looked at twice
    // counts twice).
    [[nodiscard]] qsizetype looked() const { return looked_; }

private:
    struct Open {
        TagName tag;
        bool written;
    };

    [[nodiscard]] bool room(qsizetype size) const { return out_.size() + size <= maxNotesMarkup; }

    // A space between the text of two blocks whose tags go (one is enough).
    void space()
    {
        if (!out_.isEmpty() && !isSpace(out_.back()))
            out_ += QLatin1Char(' ');
    }

    // A run of text. Read as lines, each line break in it is written as
    // one.
    void text(QStringView run)
    {
        if (!lines_) {
            words(run);
            return;
        }
        looked_ += run.size();
        qsizetype start = 0;
        for (qsizetype i = 0; i < run.size() && !cut_; ++i) {
            if (run[i] != u'\n' && run[i] != u'\r')
                continue;
            words(run.sliced(start, i - start));
            if (run[i] == u'\r' && i + 1 < run.size() && run[i + 1] == u'\n')
                ++i;
            start = i + 1;
            if (!cut_)
                lineEnd();
        }
        if (!cut_)
            words(run.sliced(start));
    }

    // Text as it stands (its character references are the parser's to
    // read), up to the length allowed.
    void words(QStringView run)
    {
        // Looked at to see whether it is blank, and to copy it or cut it.
        looked_ += 2 * run.size();
        if (lines_ && !std::all_of(run.begin(), run.end(), isSpace))
            shown();
        const qsizetype room = maxNotesMarkup - out_.size();
        if (run.size() <= room) {
            out_ += run;
            return;
        }
        if (std::all_of(run.begin(), run.end(), isSpace))
            return;
        qsizetype take = std::max<qsizetype>(room, 0);
        looked_ += take;
        // Not inside a character reference or between a surrogate pair.
        const qsizetype amp = run.first(take).lastIndexOf(u'&');
        if (amp >= 0 && take - amp < 12 && run.first(take).indexOf(u';', amp) < 0)
            take = amp;
        if (take > 0 && run[take - 1].isHighSurrogate())
            take -= 1;
        out_ += run.first(take);
        cut_ = true;
    }

    // The '<' at `lt` as a character of the text; where the text goes on.
    // Written as "&lt;", four characters for one: up to the length allowed,
    // like any text, or a run of them would hand the parser four times the
    // notes.
    qsizetype asText(qsizetype lt)
    {
        if (lines_)
            shown();
        if (!room(4)) {
            cut_ = true;
            return lt + 1;
        }
        out_ += QStringLiteral("&lt;");
        return lt + 1;
    }

    // Read as lines: the line holds text, which any line break after it
    // ends.
    void shown()
    {
        lineShown_ = true;
        afterBreakTag_ = false;
        breaksInRow_ = 0;
    }

    // Read as lines: a line of the notes ends. It ends in a line break,
    // unless a <br> ended it already or it held markup alone (a comment, a
    // tag that goes).
    void lineEnd()
    {
        const bool breaks = !afterBreakTag_ && (lineShown_ || !lineMarkup_);
        afterBreakTag_ = false;
        lineShown_ = false;
        lineMarkup_ = false;
        if (breaks)
            lineBreak();
    }

    // A line break, up to one blank line in a row (none before the first
    // text).
    void lineBreak()
    {
        if (breaksInRow_ >= 2)
            return;
        if (!room(4)) {
            cut_ = true;
            return;
        }
        out_ += QStringLiteral("<br>");
        ++breaksInRow_;
    }

    // The markup that starts at `lt` (a '<'); where the text goes on.
    qsizetype markup(qsizetype lt)
    {
        const QChar next = lt + 1 < in_.size() ? in_[lt + 1] : QChar();
        if (next == u'!' && in_.sliced(lt).startsWith(u"<!--")) {
            const qsizetype end = commentEnd_.from(lt + 4);
            if (end >= 0) {
                lineMarkup_ = true;
                return end + 3;
            }
            // Never closed, it hides nothing: in a document only its
            // opening goes; in lines, it is text.
            return lines_ ? asText(lt) : lt + 4;
        }
        if (next == u'!' || next == u'?' || (next == u'/' && !(lt + 2 < in_.size() && isAsciiLetter(in_[lt + 2]))))
            return lines_ ? asText(lt) : skipTo(tagEnd_.from(lt + 1), lt);
        const bool closing = next == u'/';
        const qsizetype nameStart = lt + (closing ? 2 : 1);
        if (nameStart >= in_.size() || !isAsciiLetter(in_[nameStart]))
            return asText(lt);
        // A name ends at the next '<' too, so that no two names overlap and
        // reading them costs the notes' length once, however many tags
        // there are that never end.
        qsizetype nameEnd = nameStart;
        while (nameEnd < in_.size() && !isSpace(in_[nameEnd]) && in_[nameEnd] != u'/' && in_[nameEnd] != u'>'
               && in_[nameEnd] != u'<')
            ++nameEnd;
        looked_ += 2 * (nameEnd - nameStart) + 1; // read, then told apart
        const TagName tag = tagName(in_.sliced(nameStart, nameEnd - nameStart));
        if (lines_ && !tag.is(inlined))
            return asText(lt);
        const qsizetype end = tagEnd(nameEnd);
        if (end < 0)
            return asText(lt); // never ended: the characters are text
        lineMarkup_ = true;
        if (end >= in_.size())
            return end; // a quoted value never closed, to the end
        if (closing) {
            endTag(tag);
            return end + 1;
        }
        if (tag.is(hidden)) {
            if (const qsizetype after = hiddenEnd(tag, end + 1); after >= 0)
                return after;
            return end + 1; // never closed: its content is text after all
        }
        if (lines_ && tag.name() == "br") {
            // The line break, and the line's end after it is none.
            lineBreak();
            afterBreakTag_ = true;
            return end + 1;
        }
        startTag(tag, in_[end - 1] == u'/');
        return end + 1;
    }

    // Past the '>' at `gt`, or the '<' at `lt` as text when there is none.
    qsizetype skipTo(qsizetype gt, qsizetype lt)
    {
        if (gt >= 0)
            return gt + 1;
        return asText(lt);
    }

    // Where the tag whose attributes start at `from` ends: at the first '>'
    // outside a quoted attribute value; or, when a quote is never closed,
    // at the first '>' at all, and when there is none at the end of the
    // notes (all after the quote is the value: the tag goes, and is never
    // shown as text). -1 when the tag never ends. One walk over the tag,
    // each quoted value passed over in one search, so a tag costs its
    // length however many attributes it holds.
    //
    // A walk that meets the end of the notes, or a quote never closed,
    // before the tag's end is remembered: a later walk from a tag further
    // on would meet the same (unless it starts inside a quoted value of the
    // first), so it answers at once. Tags that never end therefore cost
    // their length once, not once for every '<' after them.
    qsizetype tagEnd(qsizetype from)
    {
        if (from >= unendedFrom_)
            return unendedAt_ == Unended::atEnd ? -1 : firstTagEnd(from);
        QChar previous;
        for (qsizetype i = from; i < in_.size(); ++i) {
            ++looked_;
            const QChar c = in_[i];
            if (c == u'>')
                return i;
            if ((c == u'"' || c == u'\'') && previous == u'=') {
                const qsizetype closed = (c == u'"' ? doubleQuote_ : singleQuote_).from(i + 1);
                if (closed < 0) {
                    unendedFrom_ = from;
                    unendedAt_ = Unended::atQuote;
                    return firstTagEnd(from);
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

    // The first '>' from `from` on, or the end of the notes.
    qsizetype firstTagEnd(qsizetype from)
    {
        const qsizetype gt = tagEnd_.from(from);
        return gt < 0 ? in_.size() : gt;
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
    const bool lines_;
    QString out_;
    std::vector<Open> open_;
    // Where in open_ the open elements of each name, and of each group, are.
    std::unordered_map<std::uint64_t, std::vector<size_t>> byName_;
    std::array<std::vector<size_t>, static_cast<size_t>(Group::count)> byGroup_;
    int writtenDepth_ = 0;
    size_t overflow_ = 0;
    bool cut_ = false;
    qsizetype looked_ = 0;
    // Read as lines: what the line so far holds, whether a <br> (and only
    // blanks) came last, and the line breaks written since the last text.
    bool lineShown_ = false;
    bool lineMarkup_ = false;
    bool afterBreakTag_ = false;
    int breaksInRow_ = 2;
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

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The document's text as the window shows it: one line to a block or a
// line break, each line without its indentation (feeds indent the notes in
// their CDATA) and trailing blanks, no more than one blank line in a row
// and none at either end.
QString shownLines(const QString& text)
{
    QString lines;
    lines.reserve(text.size());
    int blankLines = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n' && text[i] != QChar::LineSeparator && text[i] != QChar::ParagraphSeparator)
            continue;
        QStringView line = QStringView(text).sliced(start, i - start);
        start = i + 1;
        while (!line.isEmpty() && isBlank(line.front()))
            line = line.sliced(1);
        while (!line.isEmpty() && isBlank(line.back()))
            line.chop(1);
        if (line.isEmpty()) {
            ++blankLines;
            continue;
        }
        if (!lines.isEmpty())
            lines += blankLines > 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
        lines += line;
        blankLines = 0;
    }
    return lines;
}

// A reference to no character (past U+10FFFF, or to half of a surrogate
// pair: "&#1114112;", "&#xD800;") comes out of the parser as surrogates
// that pair with nothing; each is shown as the replacement character, as a
// browser shows such a reference.
void replaceBrokenSurrogates(QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
}

} // namespace

NotesReading notesReading(QStringView notes, NotesWork* work)
{
    qsizetype looked = 0;
    const auto reading = [&] {
        const qsizetype lastGt = notes.lastIndexOf(u'>');
        looked += notes.size() - std::max<qsizetype>(lastGt, 0);
        for (qsizetype at = 0; at < lastGt;) {
            const qsizetype lt = notes.indexOf(u'<', at);
            looked += (lt < 0 ? notes.size() : lt + 1) - at;
            if (lt < 0 || lt >= lastGt)
                break;
            at = lt + 1;
            const QStringView rest = notes.sliced(lt + 1);
            if (rest.startsWith(u"!doctype", Qt::CaseInsensitive))
                return NotesReading::document;
            const qsizetype start = rest.startsWith(u'/') ? 1 : 0;
            qsizetype end = start;
            while (end < rest.size() && end - start <= longestElementName
                   && (isAsciiLetter(rest[end]) || (end > start && rest[end].isDigit())))
                ++end;
            looked += 2 * (end + 1); // read, then told apart
            if (end == start || end - start > longestElementName || end >= rest.size())
                continue;
            if (!isSpace(rest[end]) && rest[end] != u'>' && rest[end] != u'/')
                continue;
            const TagName tag = tagName(rest.sliced(start, end - start));
            if (tag.element >= 0 && !tag.is(inlined))
                return NotesReading::document;
        }
        return NotesReading::lines;
    }();
    if (work)
        work->looked += looked;
    return reading;
}

QString boundedNotesMarkup(QStringView notes, NotesReading reading, NotesWork* work)
{
    Bounder bounder(notes, reading);
    QString markup = bounder.run();
    if (work)
        work->looked += bounder.looked();
    return markup;
}

QString releaseNotesText(const QString& notes, NotesWork* work)
{
    NotesDocument document;
    document.setHtml(boundedNotesMarkup(notes, notesReading(notes, work), work));
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        if (block.textList() && !block.text().trimmed().isEmpty())
            text += QStringLiteral("• ");
        text += block.text();
    }
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    // What no one reads: an image's place, a control character a reference
    // names ("&#0;").
    text.removeIf([](QChar c) {
        return c == QChar::ObjectReplacementCharacter || (c.category() == QChar::Other_Control && c != u'\n' && c != u'\t');
    });
    replaceBrokenSurrogates(text);
    text = shownLines(text);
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
