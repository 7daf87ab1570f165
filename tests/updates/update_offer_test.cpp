// What the update window offers: release notes as their text, whatever
// their markup (nothing they name is loaded, no tag shows as raw text), a
// feed and notes of any shape read off the window's thread so that the
// window's thread only takes the finished offer, and only updates the
// updater would fetch.
#include "Lodra/core/background.h"
#include "Lodra/updates/release_notes.h"
#include "Lodra/updates/update_prompt.h"
#include "support/open_watch.h"
#include "unfinished_notes.h"
#include "update_flow.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lodra;
using namespace lodra::test;

namespace {

QByteArray repeated(const char* piece, int times)
{
    return QByteArray(piece).repeated(times);
}

// `count` pieces made by `piece(i)`, joined.
QByteArray joined(int count, const std::function<QByteArray(int)>& piece)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += piece(i);
    return out;
}

// Far above what an offer costs the window's thread (a few milliseconds),
// far below what reading hostile notes or feeds took on it (seconds to
// minutes).
constexpr qint64 windowBoundMs = 1000;

// How a feed's check ends in the window.
struct Outcome {
    // The notes must hold each of these (an offer), or the check ends in
    // this message (the feed is refused) when `message` is set.
    std::vector<const char*> kept;
    bool cut = false;
    const char* message = nullptr;
    // The notes exactly, when set.
    const char* exactly = nullptr;
};

} // namespace

// Release notes in HTML are shown as their text, lists with bullets; no
// style sheet or image they name is loaded, from a file or the network. A
// tag left open (a style sheet's <link>, a paragraph) loses no text, and
// notes that hold a block's markup anywhere are read as an HTML document,
// never shown as raw tags. Plain lines keep their lines, also with inline
// markup in them; character references are read in both.
TEST(UpdateNotes, KeepTheirTextAndLoadNothingTheyName)
{
    TempDir dir;
    LoopbackServer server;
    std::ofstream(dir / "notes.css") << "p { color: red }";
    std::ofstream(dir / "picture.png") << "not a picture";
    const std::string css = "file://" + (dir / "notes.css").string();
    const std::string picture = "file://" + (dir / "picture.png").string();
    const std::string remote = server.url(QStringLiteral("/notes.css")).toStdString();
    struct Case {
        std::string notes;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + css + "\"></head><body><p>Faster</p></body></html>",
         "Faster"},
        {"<style>@import url(\"" + css + "\");</style><p>Faster</p>", "Faster"},
        {"<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + remote + "\"></head><body><p>Faster</p></body></html>",
         "Faster"},
        {"<p>Faster<img src=\"" + picture + "\" width=\"10\"></p>", "Faster"},
        {"<h3>New</h3><ul><li>Faster</li><li>Smaller</li></ul>", "New\n• Faster\n• Smaller"},
        {"Plain notes, 1 < 2 & 3 > 2", "Plain notes, 1 < 2 & 3 > 2"},
        // A block's markup after a first line of plain text, or after a
        // comment, makes a document all the same; text that only uses the
        // characters is plain lines.
        {"What's new\n<ul><li>Faster</li><li>Smaller</li></ul>", "What's new\n• Faster\n• Smaller"},
        {"<!-- Release 0.3 -->\n<ul><li>Faster</li><li>Smaller</li></ul>", "• Faster\n• Smaller"},
        {"What's new:\n\n  - Faster\n  - See <https://example.org/notes>\n  - Press <Enter> to paste",
         "What's new:\n\n- Faster\n- See <https://example.org/notes>\n- Press <Enter> to paste"},
        {"One line\n<P>Second</P>", "One line\nSecond"},
        {"Text then an end tag</div>", "Text then an end tag"},
        // Tags that are never closed.
        {"<link rel=\"stylesheet\" href=\"" + css + "\"><p>Faster</p><p>Smaller</p>", "Faster\nSmaller"},
        {"<p>Faster</p><link rel=\"stylesheet\" href=\"" + remote + "\">Smaller<p>Quieter</p>", "Faster\nSmaller\nQuieter"},
        {"<meta charset=\"utf-8\"><base href=\"" + remote + "\"><p>Faster</p>", "Faster"},
        {"<p>One<p>Two<p>Three", "One\nTwo\nThree"},
        {"<ul><li>One<li>Two</ul><p>After", "• One\n• Two\nAfter"},
        {"<p>Faster <b>and <i>smaller</p><p>Quieter", "Faster and smaller\nQuieter"},
        // Text that only looks like markup, and markup inside attributes,
        // quoted either way or not at all.
        {"<p>1 < 2 &amp; 3 &gt; 2 &mdash; &#x263A; &#9731;</p>", "1 < 2 & 3 > 2 — ☺ ☃"},
        {"<p title=\"a > b\" class='c'>Faster</p>", "Faster"},
        {"<p title='a > b' data-x=\"it's\" class='say \"hi\"'>Faster</p>", "Faster"},
        {"<p title=plain class=c>Faster</p>", "Faster"},
        {"<p title = \"a > b\" checked>Faster</p>", "Faster"},
        {"<p>Faster<!-- not shown --> and smaller</p>", "Faster and smaller"},
        {"<p>Faster<!----> and <!-- a -- b --> smaller</p>", "Faster and smaller"},
        {"<p>Faster<![CDATA[ hidden ]]> and smaller</p>", "Faster and smaller"},
        {"<p>Faster<?php echo 1 ?> and smaller</p>", "Faster and smaller"},
        // References that are no entity stay as written.
        {"<p>Faster &notanentity; and &amp smaller</p>", "Faster &notanentity; and &amp smaller"},
        {"<p>Faster &" + std::string(300, 'a') + ";</p>", nullptr},
        // A table, a line to a cell; its text outside the cells too.
        {"<table><tr><th>Before</th><th>After</th></tr><tr><td>1 s</td><td>0.5 s</td></tr></table>",
         "Before\nAfter\n1 s\n0.5 s"},
        {"<table>Faster<tr><td>files</td></tr></table>", "Faster\nfiles"},
        {"<p>Faster</p><!-- never closed <p>Smaller</p>", "Faster\nnever closed\nSmaller"},
        {"<p>Faster</p><p class=\"never closed>Smaller", "Faster\nSmaller"},
        {"<p>Faster</p><p class='never closed>Smaller", "Faster\nSmaller"},
        {"<p>Faster</p>Smaller <b", "Faster\nSmaller <b"},
        {"<p>Faster</p>Smaller <b title=\"a > b\"", "Faster\nSmaller <b title=\"a > b\""},
        // A quoted value never closed: the tag ends at the first '>' after
        // it, or runs to the end and goes; it is never shown as text.
        {"<ul><li>One</li><li a='1' b='2", "• One"},
        {"<ul><li>One</li><li a=\"1\" b=\"2", "• One"},
        {"<ul><li a='1' b='x>Two</li></ul>", "• Two"},
        {"<p>Faster</p><a href=\"x.html\">Smaller <i title=\"it's", "Faster\nSmaller"},
        {"Faster\nSmaller <b title='never", "Faster\nSmaller"},
        // Plain lines holding inline markup (a link, bold, a <br>, a
        // comment) keep their lines; what is no tag of theirs stays text.
        {"What is new in 0.3.0:\n- Faster export\n- Fixed a crash\n\nSee <a href=\"https://example.org/0.3\">the notes</a>",
         "What is new in 0.3.0:\n- Faster export\n- Fixed a crash\n\nSee the notes"},
        {"Fixed\n\nUpgrading from 0.1 <b>needs</b> a restart", "Fixed\n\nUpgrading from 0.1 needs a restart"},
        {"<b>New</b> in 0.3:\r\n- Press <Enter> to paste\r\n- See <https://example.org/notes>",
         "New in 0.3:\n- Press <Enter> to paste\n- See <https://example.org/notes>"},
        {"Faster export<br>\nFixed a crash<br>Smaller download<br><br>\nQuieter", "Faster export\nFixed a crash\nSmaller download\n\nQuieter"},
        {"Faster export\n<!-- 0.3 -->\nFixed a crash\n\n\n\nSmaller <i>download</i>", "Faster export\nFixed a crash\n\nSmaller download"},
        {"Use <kbd>Ctrl</kbd>+<kbd>V</kbd> or <Shift+Insert>", "Use Ctrl+V or <Shift+Insert>"},
        {"Faster <img src=\"" + picture + "\">export\n<b>1 < 2 & 3 > 2</b>", "Faster export\n1 < 2 & 3 > 2"},
        {"Faster <!-- never closed\nexport <b", "Faster <!-- never closed\nexport <b"},
        {"Version 0.3.0    2024-05-01\n\tExport <i>as</i>\ttext", "Version 0.3.0    2024-05-01\nExport as\ttext"},
        // References read, with markup or without.
        {"Tom &amp; Jerry &lt;3 &mdash; &#x263A; &#9731;", "Tom & Jerry <3 — ☺ ☃"},
        {"Tom &amp; Jerry\n<b>&lt;b&gt;</b> is text", "Tom & Jerry\n<b> is text"},
        {"Faster &notanentity; and &amp smaller, a & b", "Faster &notanentity; and &amp smaller, a & b"},
        // Read once: a reference that spells another stays that one's text.
        {"Tom &amp;lt;b&amp;gt; Jerry", "Tom &lt;b&gt; Jerry"},
        {"<p>Tom &amp;amp; Jerry</p>", "Tom &amp; Jerry"},
        // A reference to no character is the replacement character; one
        // whose number is past any, text.
        {"Version &#99999999999; and &#1114112; and &#xD800; and &#x1F600;",
         "Version &#99999999999; and \uFFFD\uFFFD and \uFFFD and \U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes.substr(0, 200));
        OpenWatch cssWatch(dir / "notes.css");
        OpenWatch pictureWatch(dir / "picture.png");
        ASSERT_TRUE(cssWatch.watching() && pictureWatch.watching());
        const QString shown = releaseNotesText(QString::fromStdString(c.notes));
        settle();
        if (c.shown)
            EXPECT_EQ(shown.toStdString(), c.shown);
        else
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Faster &aaaa"))) << shown.toStdString();
        EXPECT_FALSE(cssWatch.touched());
        EXPECT_FALSE(pictureWatch.touched());
    }
    EXPECT_EQ(server.hits(QStringLiteral("/notes.css")), 0);
}

// Notes that leave a token unfinished again and again, of every kind, at
// 4 MiB, after the start of a document and of lines: reading them looks at
// each character a few times, never again for every unfinished token after
// it (which took a core minutes), and hands the parser markup of the
// bounded length. The text the notes start with is shown.
class UnfinishedNotesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnfinishedNotesTest, EveryKindCostsItsLength)
{
    for (const UnfinishedNotes& shape : unfinishedNotes()) {
        if (shape.name.find(GetParam()) == std::string::npos)
            continue;
        SCOPED_TRACE(shape.name);
        const QString notes = QString::fromLatin1(shape.notes(4 << 20));
        NotesWork work;
        const QString shown = releaseNotesText(notes, &work);
        // A linear pass looks at each character some six times at most;
        // one that scanned on from every unfinished token, thousands.
        EXPECT_LE(work.looked, 8 * notes.size());
        // And what reaches the parser is bounded whatever the notes hold
        // (a '<' written as text takes four characters).
        const QString markup = boundedNotesMarkup(notes, notesReading(notes));
        EXPECT_LE(markup.size(), maxNotesMarkup + 1024);
        EXPECT_TRUE(shown.startsWith(shape.shownFirst)) << shown.left(200).toStdString();
        EXPECT_LE(shown.size(), maxNotesText + 1);
        EXPECT_FALSE(shown.contains(QStringLiteral("<br")) || shown.contains(QStringLiteral("<div")));
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, UnfinishedNotesTest, ::testing::Values("in a document", "in lines"));

class HostileFeeds : public UpdateFlow {
protected:
    // The feed of one newer release whose description is `notes` (in a
    // CDATA section unless `raw`), with `channel` in the channel after the
    // item, `prolog` before the root and `attributes` on the item.
    QByteArray hostileFeed(const QByteArray& notes, bool raw = false, const QByteArray& channel = {},
                           const QByteArray& prolog = {}, const QByteArray& attributes = {})
    {
        QByteArray item = itemXml("0.3.0", "https://192.0.2.1/lodra-0.3.0.tar.gz", 100, key.sign("x"));
        item.replace("<description><![CDATA[]]></description>", "<description>" + (raw ? notes : "<![CDATA[" + notes + "]]>")
                                                                    + "</description>");
        item.replace("<item>", "<item" + attributes + ">");
        return "<?xml version=\"1.0\"?>" + prolog
            + "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>" + item
            + channel + "</channel></rss>";
    }

    // A check the user starts in the window against `feed`: the longest the
    // window's thread was away from its event loop until the check ended,
    // and that it ended as `outcome` says.
    void expectOffered(const QByteArray& feed, const Outcome& outcome, const std::function<void()>& check = {})
    {
        ASSERT_LE(feed.size(), 4 << 20) << "within the feed's size cap";
        server.set(QStringLiteral("/appcast.xml"), {200, feed});
        QElapsedTimer turn;
        turn.start();
        qint64 longest = 0;
        if (check)
            check();
        else
            controller->updater().checkForUpdates();
        ASSERT_TRUE(waitUntil(
            [&] {
                longest = std::max(longest, turn.restart());
                return prompt().mode() != QStringLiteral("hidden");
            },
            90000))
            << "the check never ended";
        EXPECT_LT(longest, windowBoundMs);
        if (outcome.message) {
            EXPECT_EQ(prompt().mode(), QStringLiteral("message"));
            EXPECT_EQ(prompt().messageKey(), QString::fromLatin1(outcome.message));
        } else {
            EXPECT_EQ(prompt().mode(), QStringLiteral("offer"));
            const QString notes = prompt().notes();
            for (const char* text : outcome.kept)
                EXPECT_TRUE(notes.contains(QString::fromUtf8(text))) << text << " in " << notes.left(200).toStdString();
            EXPECT_EQ(notes.endsWith(QStringLiteral("…")), outcome.cut) << notes.right(200).toStdString();
            EXPECT_LE(notes.size(), maxNotesText + 1);
            EXPECT_FALSE(notes.contains(QStringLiteral("<li")) || notes.contains(QStringLiteral("<ul")));
            if (outcome.exactly)
                EXPECT_EQ(notes.toStdString(), outcome.exactly);
        }
        prompt().dismiss();
        settle();
    }

    struct Case {
        const char* name;
        QByteArray feed;
        Outcome outcome;
    };
    void expectEach(const std::vector<Case>& cases)
    {
        make();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            expectOffered(c.feed, c.outcome);
        }
    }
};

// Release notes of any tag shape, up to the feed's size cap: the offer
// costs the window's thread a moment, and the notes keep their text.
TEST_F(HostileFeeds, NotesOfAnyTagShapeAreOfferedWithoutHoldingTheWindow)
{
    expectEach({
        {"one tag of 500,000 \"-quoted attributes", hostileFeed("<p" + repeated(" a=\"1\"", 500000) + ">Kept</p>"),
         {{"Kept"}}},
        {"one tag of 500,000 '-quoted attributes", hostileFeed("<p" + repeated(" a='1'", 500000) + ">Kept</p>"), {{"Kept"}}},
        {"one tag of 800,000 unquoted attributes", hostileFeed("<p" + repeated(" a=1", 800000) + ">Kept</p>"), {{"Kept"}}},
        {"one tag of 400,000 quoted values holding >", hostileFeed("<p" + repeated(" a=\"x>y\"", 400000) + ">Kept</p>"),
         {{"Kept"}}},
        {"500,000 quotes never closed", hostileFeed("<p>Kept</p>" + repeated("<p a=\"1>", 500000)), {{"Kept"}}},
        {"500,000 tags never ended", hostileFeed("<p>Kept</p>" + repeated("<p a=\"1\"", 500000)),
         {{"Kept", "<p a=\"1\"<p a=\"1\""}, true}},
        {"400,000 tags whose every > is quoted", hostileFeed("<p>Kept</p>" + repeated("<p a=\"x>y\"", 400000)),
         {{"Kept"}, true}},
        {"400,000 quoted > before a quote never closed",
         hostileFeed("<p>Kept</p>" + repeated("<p a=\"x>y\"", 400000) + " b=\"never"), {{"Kept"}, true}},
        {"1,000,000 <li> (4 MB)", hostileFeed("<p>Kept</p><ul>" + repeated("<li>", 1000000)), {{"Kept"}}},
        {"1,000,000 <hr> (4 MB)", hostileFeed("<p>Kept</p>" + repeated("<hr>", 1000000)), {{"Kept"}}},
        {"1,000,000 <br> (4 MB)", hostileFeed("<p>Kept</p>" + repeated("<br>", 1000000)), {{"Kept"}}},
        {"1,300,000 <p> (4 MB)", hostileFeed("<p>Kept</p>" + repeated("<p>", 1300000)), {{"Kept"}}},
        {"800,000 items (4 MB)", hostileFeed("<ul>" + repeated("<li>x", 800000)), {{"• x\n• x"}, true}},
        {"200,000 closing tags of nothing open", hostileFeed("<p>Start</p>" + repeated("</div>", 200000) + "<p>End</p>"),
         {{"Start", "End"}}},
        {"180,000 paragraphs", hostileFeed(repeated("<p>A line of notes</p>", 180000)), {{"A line of notes\nA line of notes"}, true}},
        {"3 MB of one paragraph", hostileFeed("<p>" + repeated("words ", 500000) + "</p>"), {{"words words"}, true}},
    });
}

// Release notes nested deep, or made of runs of comments, references or
// plain text, up to the feed's size cap; notes that hold markup after plain
// text or a comment are read as HTML.
TEST_F(HostileFeeds, DeepNotesAndLongRunsAreOfferedWithoutHoldingTheWindow)
{
    expectEach({
        {"20,000 nested blocks alone", hostileFeed(repeated("<div>", 20000) + "Deep note" + repeated("</div>", 20000)),
         {{}, false, nullptr, "Deep note"}},
        {"20,000 nested blocks",
         hostileFeed(repeated("<div>", 20000) + "Deep note" + repeated("</div>", 20000) + "<p>After</p>"),
         {{"Deep note", "After"}}},
        {"20,000 blocks never closed", hostileFeed(repeated("<div>", 20000) + "Deep note"), {{"Deep note"}}},
        {"10,000 nested lists", hostileFeed(repeated("<ul><li>", 10000) + "Deep item" + repeated("</li></ul>", 10000) + "<p>After</p>"),
         {{"Deep item", "After"}}},
        {"20,000 nested words in bold", hostileFeed(repeated("<b>", 20000) + "Bold note" + repeated("</b>", 20000)),
         {{"Bold note"}}},
        {"3,000 nested tables",
         hostileFeed(repeated("<table><tr><td>", 3000) + "Cell" + repeated("</td></tr></table>", 3000) + "<p>After</p>"),
         {{"Cell", "After"}}},
        {"600,000 nested <i>", hostileFeed(repeated("<i>", 600000) + "Kept"), {{}, false, nullptr, "Kept"}},
        {"600,000 nested <div>", hostileFeed(repeated("<div>", 600000) + "Kept"), {{}, false, nullptr, "Kept"}},
        {"500,000 comments", hostileFeed("<p>Kept</p>" + repeated("<!--x-->", 500000) + "<p>End</p>"),
         {{}, false, nullptr, "Kept\nEnd"}},
        {"a comment never closed, then 4 MB", hostileFeed("<p>Kept</p><!--" + repeated("<p>x", 1000000)),
         {{"Kept\nx\nx"}, true}},
        {"650,000 CDATA sections", hostileFeed("<p>Kept</p>" + repeated("<![x]>", 650000) + "<p>End</p>"),
         {{}, false, nullptr, "Kept\nEnd"}},
        {"800,000 &amp;", hostileFeed("<p>Kept</p>" + repeated("&amp;", 800000)), {{"Kept\n&&&"}, true}},
        {"500,000 &#x263A;", hostileFeed("<p>Kept</p>" + repeated("&#x263A;", 500000)), {{"Kept\n☺☺☺"}, true}},
        {"a reference 4 MB long", hostileFeed("<p>Kept</p>&" + repeated("a", 4000000)), {{"Kept\n&aaa"}, true}},
        {"4 MB of plain text", hostileFeed("Kept " + repeated("words ", 680000)), {{"Kept words"}, true}},
        {"4 MB of blanks, then a word", hostileFeed("Kept" + repeated(" ", 4000000) + "end"), {{"Kept"}, true}},
        {"plain text, then a list", hostileFeed("What's new\n<ul><li>Kept</li></ul>"),
         {{}, false, nullptr, "What's new\n• Kept"}},
        {"a comment, then a list", hostileFeed("<!-- notes -->\n<ul><li>Kept</li></ul>"), {{}, false, nullptr, "• Kept"}},
        {"4 MB of plain text, then a list", hostileFeed(repeated("Kept words ", 380000) + "<ul><li>Last</li></ul>"),
         {{"Kept words"}, true}},
    });
}

// The feed's own XML, of any shape up to its size cap: read off the
// window's thread; what the XML reader cannot read in time linear in the
// feed's length is refused as a malformed feed, the rest is offered.
TEST_F(HostileFeeds, FeedsOfAnyShapeAreReadWithoutHoldingTheWindow)
{
    const QByteArray kept = "<p>Kept</p>";
    const int deepest = static_cast<int>(((4 << 20) - hostileFeed(kept).size()) / 7);
    expectEach({
        {"as many nested elements as fit", hostileFeed(kept, false, repeated("<x>", deepest) + repeated("</x>", deepest)),
         {{"Kept"}}},
        {"590,000 nested elements in the notes", hostileFeed(repeated("<x>", 590000) + "Kept" + repeated("</x>", 590000), true),
         {{}, false, nullptr, "Kept"}},
        {"an element of 350,000 attributes",
         hostileFeed(kept, false, {}, {}, joined(350000, [](int i) { return " a" + QByteArray::number(i) + "=\"\""; })),
         {{}, false, "updErrFeed"}},
        {"100,000 namespaces, each name prefixed",
         hostileFeed(kept, false, "<n" + joined(100000, [](int i) { return " xmlns:n" + QByteArray::number(i) + "=\"u\""; })
                                      + ">" + repeated("<n0:x/>", 100000) + "</n>"),
         {{}, false, "updErrFeed"}},
        {"100,000 nested namespaces", hostileFeed(kept, false, repeated("<x xmlns:p=\"u\">", 100000) + repeated("</x>", 100000)),
         {{}, false, "updErrFeed"}},
        {"100,000 namespaces one after another",
         hostileFeed(kept, false, repeated("<x xmlns:p=\"u\"><p:y/></x>", 100000)), {{"Kept"}}},
        {"2,000 attribute defaults on 1,000,000 elements",
         hostileFeed(kept, false, repeated("<x/>", 1000000),
                     "<!DOCTYPE rss [<!ATTLIST x" + joined(2000, [](int i) { return " a" + QByteArray::number(i) + " CDATA 'v'"; })
                         + ">]>"),
         {{}, false, "updErrFeed"}},
        {"50,000 entities declared and used",
         hostileFeed("Kept" + joined(50000, [](int i) { return "&e" + QByteArray::number(i) + ";"; }), true, {},
                     "<!DOCTYPE rss [" + joined(50000, [](int i) { return "<!ENTITY e" + QByteArray::number(i) + " 'x'>"; }) + "]>"),
         {{}, false, "updErrFeed"}},
        {"an entity never declared", hostileFeed("Kept&nothing;", true), {{}, false, "updErrFeed"}},
        {"a reference 4 MB long", hostileFeed("Kept&" + repeated("a", 4000000) + ";", true), {{}, false, "updErrFeed"}},
        {"800,000 &amp; in the notes", hostileFeed("Kept" + repeated("&amp;", 800000), true), {{"Kept&&&"}, true}},
        {"500,000 comments in the notes", hostileFeed("Kept" + repeated("<!--x-->", 500000), true), {{}, false, nullptr, "Kept"}},
        {"300,000 CDATA sections in the notes", hostileFeed("Kept" + repeated("<![CDATA[x]]>", 300000), true),
         {{"Keptxxx"}, true}},
        {"500,000 processing instructions in the notes", hostileFeed("Kept" + repeated("<?x y?>", 500000), true),
         {{}, false, nullptr, "Kept"}},
        {"500,000 empty items", hostileFeed(kept, false, repeated("<item/>", 500000)), {{"Kept"}}},
    });
}

// Every check that offers an update reads its feed off the window's thread:
// the one from the window, the footer's, the daily one and one through the
// feed given on the command line.
TEST_F(HostileFeeds, EveryKindOfCheckReadsTheFeedOffTheWindowsThread)
{
    const QByteArray feed = hostileFeed("<p" + repeated(" a=\"1\"", 500000) + ">Kept</p>");
    server.set(QStringLiteral("/other.xml"), {200, feed});
    struct Case {
        const char* name;
        std::optional<QString> feedOverride;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        // First: a check already made today puts the next daily one off.
        {"the daily one", std::nullopt, [&] { controller->startUpdater(); }},
        {"the window's", std::nullopt, [&] { controller->updater().checkForUpdates(); }},
        {"the footer's", std::nullopt, [&] { controller->checkNow(); }},
        {"through the feed override", server.url(QStringLiteral("/other.xml")),
         [&] { controller->updater().checkForUpdates(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phases.clear();
        make(options(), c.feedOverride);
        server.set(QStringLiteral("/appcast.xml"), {200, feed});
        QElapsedTimer turn;
        turn.start();
        qint64 longest = 0;
        c.check();
        // The window's check offers the update in the window; the others
        // announce it in the card and the footer.
        ASSERT_TRUE(waitUntil(
            [&] {
                longest = std::max(longest, turn.restart());
                return prompt().mode() == QStringLiteral("offer") || controller->phase().kind == Kind::available;
            },
            90000));
        EXPECT_LT(longest, windowBoundMs);
        if (prompt().mode() == QStringLiteral("offer"))
            EXPECT_EQ(prompt().notes(), QStringLiteral("Kept"));
        else
            EXPECT_EQ(controller->phase(), phase(Kind::available, "0.3"));
    }
}

// What a worker reads for a check that is gone by then (the application
// quit while the feed was read) is dropped: nothing is offered or reported.
TEST_F(HostileFeeds, AFeedReadForAnUpdaterThatIsGoneIsDropped)
{
    struct Reports : UpdaterDelegate {
        std::vector<std::string> calls;
        std::optional<QString> feedUrlString() const override { return std::nullopt; }
        bool supportsGentleScheduledUpdateReminders() const override { return true; }
        bool shouldHandleShowingScheduledUpdate(const AppcastItem&, bool) const override { return false; }
        void didFindValidUpdate(const AppcastItem&) override { calls.push_back("found"); }
        void didNotFindUpdate() override { calls.push_back("none"); }
        void didAbortWithError(const UpdateError&) override { calls.push_back("aborted"); }
        void willHandleShowingUpdate(bool, const AppcastItem&, bool) override { calls.push_back("showing"); }
        void willInstallUpdateOnQuit(const AppcastItem&, std::function<void()>) override { calls.push_back("ready"); }
        void userDidMakeChoice(UpdatePrompt::Choice, const AppcastItem&) override { calls.push_back("choice"); }
    } reports;
    UpdatePrompt window;
    server.set(QStringLiteral("/appcast.xml"), {200, hostileFeed("<p" + repeated(" a=\"1\"", 500000) + ">Kept</p>")});
    // The updater says when it hands the feed to a worker.
    static std::atomic<bool> handedOver;
    handedOver = false;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QStringLiteral("reading the feed")))
            handedOver = true;
    });
    auto updater = std::make_unique<Updater>(options(), reports, window);
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return handedOver.load(); }, 30000));
    updater.reset();
    qInstallMessageHandler(previous);
    ASSERT_TRUE(waitForBackgroundWork(60000));
    settle();
    EXPECT_TRUE(reports.calls.empty());
    EXPECT_EQ(window.mode(), QStringLiteral("hidden"));
}

// An enclosure the updater would refuse to fetch (anything but HTTPS) is not
// offered at all: a check finds no update it could install, a user's check
// says why, and an older release it can fetch is offered instead.
TEST_F(UpdateFlow, OnlyUpdatesFetchedOverHttpsAreOffered)
{
    struct Case {
        const char* address;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"file:///tmp/lodra-0.4.0.tar.gz", false},
        {"data:application/gzip;base64,H4sIAAAAAAAAAwMAAAAAAAAAAAA=", false},
        {"javascript:alert(1)", false},
        {"ftp://192.0.2.1/lodra-0.4.0.tar.gz", false},
        {"http://192.0.2.1/lodra-0.4.0.tar.gz", false},
        {"https:///lodra-0.4.0.tar.gz", false},
        {"https://192.0.2.1/lodra-0.4.0.tar.gz", true},
    };
    const Release fetchable = release("0.3.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QByteArray item = itemXml("0.4.0", c.address, 100, key.sign("x"));
        publishFeed(item);
        results.clear();
        make();
        // The footer's check.
        controller->checkNow();
        ASSERT_TRUE(waitUntil([&] { return !results.empty() || controller->phase().kind == Kind::available; }, 15000));
        settle();
        if (c.offered) {
            EXPECT_EQ(controller->phase(), phase(Kind::available, "0.4"));
            EXPECT_TRUE(results.empty());
        } else {
            EXPECT_EQ(controller->phase(), phase(Kind::idle));
            EXPECT_EQ(results, std::vector{Result::failed});
        }
        // A check in the window.
        controller->updater().checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return prompt().mode() != QStringLiteral("hidden"); }, 15000));
        if (c.offered) {
            EXPECT_EQ(prompt().mode(), QStringLiteral("offer"));
            EXPECT_EQ(prompt().version(), QStringLiteral("0.4"));
        } else {
            EXPECT_EQ(prompt().mode(), QStringLiteral("message"));
            EXPECT_EQ(prompt().messageKey(), QStringLiteral("updErrInsecure"));
        }
        prompt().dismiss();
        settle();

        // Beside an older release that can be fetched, the newer one is
        // passed by, whatever its address.
        publishFeed(item + fetchable.item);
        controller->updater().checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
        EXPECT_EQ(prompt().version(), QString::fromLatin1(c.offered ? "0.4" : "0.3"));
        prompt().dismiss();
        settle();
    }
    EXPECT_EQ(server.hits(QStringLiteral("/lodra-0.3.0.tar.gz")), 0);
}
