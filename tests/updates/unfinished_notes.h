#pragma once
// Release notes that leave a token unfinished again and again: each kind
// the notes' reading meets (a tag's name, an attribute's name, a value in
// each quoting, a comment, a reference, a CDATA section, a processing
// instruction, a declaration, an element whose end tag never comes, a '<'
// that starts nothing) and all
// of them mixed; after the start of a document or of lines; with nothing
// after them, one '>' at the very end, or inside a quoted value that closes
// after the last '>'. Made only when asked for, at the size asked for.
#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace lodra::test {

struct UnfinishedNotes {
    std::string name;
    // The notes' start, and what the text the window shows starts with,
    // whatever comes after it.
    QByteArray first;
    QString shownFirst;
    QByteArray head;
    QByteArray piece;
    QByteArray tail;

    // The notes, `size` bytes long: the start and the head, the piece as
    // often as fits, and the tail.
    [[nodiscard]] QByteArray notes(qsizetype size) const
    {
        const qsizetype room = size - first.size() - head.size() - tail.size();
        QByteArray out = first + head + piece.repeated(room / piece.size());
        out += piece.left(room % piece.size());
        return out + tail;
    }
};

inline std::vector<UnfinishedNotes> unfinishedNotes()
{
    struct Token {
        const char* name;
        QByteArray piece;
    };
    std::vector<Token> tokens = {
        {"a tag's name", "<a"},
        {"an end tag's name", "</a"},
        {"a block's tag", "<p"},
        {"an attribute's name", "<a b"},
        {"an attribute without its value", "<a b="},
        {"a \"-quoted value", "<a b=\"1"},
        {"a '-quoted value", "<a b='1"},
        {"an unquoted value", "<a b=1"},
        {"a comment", "<!--"},
        {"a named reference", "&amp"},
        {"a bare &", "&"},
        {"a numeric reference", "&#x26"},
        {"a CDATA section", "<![CDATA["},
        {"a processing instruction", "<?x"},
        {"a declaration", "<!x"},
        {"an element whose end never comes", "<script>x"},
        // A '<' that starts no markup at all is text, written as "&lt;".
        {"a bare <", "<"},
        {"a < and a blank", "< "},
        {"an end tag without a name", "</"},
        {"a document type", "<!DOCTYPE"},
        {"a quote inside a quoted value", "<a b='\"1"},
        {"a numeric reference past every character", "&#99999999999"},
    };
    QByteArray mix;
    for (const Token& token : tokens)
        mix += token.piece + ' ';
    tokens.push_back({"all of them mixed", mix});
    struct Reading {
        const char* name;
        QByteArray first;
        const char* shownFirst;
    };
    const Reading readings[] = {
        {"in a document", "<p>Kept note</p>", "Kept note"},
        {"in lines", "Kept note, <b>in bold</b>\n", "Kept note, in bold"},
    };
    struct Frame {
        const char* name;
        QByteArray head;
        QByteArray tail;
    };
    const Frame frames[] = {
        {"never ended", {}, {}},
        {"then a '>'", {}, ">"},
        {"in a value closed after the last '>'", "<x a=\"", ">\""},
    };
    std::vector<UnfinishedNotes> all;
    for (const Token& token : tokens) {
        for (const Reading& reading : readings) {
            for (const Frame& frame : frames) {
                all.push_back({std::string(token.name) + ", " + reading.name + ", " + frame.name, reading.first,
                               QString::fromUtf8(reading.shownFirst), frame.head, token.piece, frame.tail});
            }
        }
    }
    return all;
}

} // namespace lodra::test
