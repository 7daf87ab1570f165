#pragma once
// Release notes as the update window shows them: their text alone, with a
// bullet for each list item. The notes come from the feed, which is not
// signed, so they may be any markup at all. Before Qt's HTML parser sees
// them they are rewritten in one pass into markup of a bounded shape: only
// the tags that lay text out (blocks, lists, line breaks; a table as plain
// blocks), without the notes' attributes, nested at most maxNotesNesting
// deep and about maxNotesMarkup characters long. Every tag it writes is closed, so a tag
// the notes leave open (a style sheet's <link>, a paragraph) loses no text;
// nothing the notes name is loaded. Any thread (each call has a document of
// its own); the updater calls it on a worker, so that no shape of the notes
// holds the window.
#include <QString>
#include <QStringView>

namespace lodra {

// The deepest nesting of elements, and about the most characters of markup,
// that reach the parser. Qt's parser takes time far beyond linear in the
// nesting (16,000 nested blocks took some five seconds); at this depth and
// length, notes take a few milliseconds whatever their shape.
inline constexpr int maxNotesNesting = 32;
inline constexpr qsizetype maxNotesMarkup = 32 * 1024;
// The most characters of text the window is given: its text item lays out
// and draws all of them at once (some 5 ms per thousand characters on a
// busy machine).
inline constexpr qsizetype maxNotesText = 8 * 1024;

// How notes are read.
enum class NotesReading {
    // An HTML document: the notes hold a tag of an element that lays out
    // blocks (a paragraph, a list, a heading, a table…) or frames a page, or
    // a document type. Their line breaks are blanks, as in any page.
    document,
    // Lines of text, each line break theirs, with inline markup at most: a
    // link, bold, a <br>, a comment. Only the tags of inline elements are
    // markup here; anything else in angle brackets ("<Enter>", "1 < 2",
    // "<https://…>") is text.
    lines,
};

// What reading notes costs: the characters of the notes looked at (one
// looked at twice counts twice). The tests hold it to a small multiple of
// the notes' length, whatever the notes leave unfinished.
struct NotesWork {
    qsizetype looked = 0;
};

// How `notes` are read. One pass: each '<' looks at the name after it and
// no further. Adds its work to `work`, if given.
NotesReading notesReading(QStringView notes, NotesWork* work = nullptr);

// `notes` in the bounded shape above. Deeper elements and those that do not
// lay text out lose their tags and keep their text; the content of
// <script>, <style> and <title> goes, as a browser hides it. Read as
// `lines`, each line break is written as one (a <br> at a line's end and
// the line break after it make one; a line of markup alone makes none), and
// blanks are kept as plain text keeps them. A tag that never ends is text,
// unless a quoted value in it is never closed: then it ends at the first
// '>' after it, or, when there is none, it runs to the end and goes.
// Character references are left for the parser to read. Notes beyond the
// length end with "…". One pass, linear in the length of `notes` whatever
// they leave unfinished; adds its work to `work`, if given.
QString boundedNotesMarkup(QStringView notes, NotesReading reading, NotesWork* work = nullptr);

// The text the window shows for `notes`, read as notesReading says, with
// their character references read ("&amp;" shows as "&"); no indentation
// or trailing blanks, no runs of more than one blank line, at most
// maxNotesText characters (longer notes end with "…"). Linear in the length
// of `notes`; adds the work of reading them to `work`, if given (the
// parser's and what follows it see at most maxNotesMarkup characters).
QString releaseNotesText(const QString& notes, NotesWork* work = nullptr);

} // namespace lodra
