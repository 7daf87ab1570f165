#pragma once
// Release notes as the update window shows them: their text alone, with a
// bullet for each list item. The notes come from the feed, which is not
// signed, so they may be any markup at all. Before Qt's HTML parser sees
// them they are rewritten in one pass into markup of a bounded shape: only
// the tags that lay text out (blocks, lists, line breaks; a table as plain
// blocks), without attributes, nested at most maxNotesNesting deep and about maxNotesMarkup
// characters long. Every tag it writes is closed, so a tag the notes leave
// open (a style sheet's <link>, a paragraph) loses no text; nothing the
// notes name is loaded. Any thread (each call has a document of its own);
// the updater calls it on a worker, so that no shape of the notes holds the
// window.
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

// `notes` (HTML) in the bounded shape above. Deeper elements and those that
// do not lay text out lose their tags and keep their text; the content of
// <script>, <style> and <title> goes, as a browser hides it. Notes beyond
// the length end with "…". One pass, linear in the length of `notes`.
QString boundedNotesMarkup(QStringView notes);

// The text the window shows for `notes`: HTML when they hold markup
// anywhere (a tag HTML knows, a comment), plain text otherwise; no
// indentation or trailing blanks, no runs of more than one blank line, at
// most maxNotesText characters (longer notes end with "…"). Linear in the
// length of `notes`.
QString releaseNotesText(const QString& notes);

} // namespace lodra
