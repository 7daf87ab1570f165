// What the update window offers: release notes as their text, whatever
// their markup (nothing they name is loaded, and no shape of them holds the
// window's thread), and only updates the updater would fetch.
#include "Lodra/updates/update_prompt.h"
#include "support/open_watch.h"
#include "update_flow.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lodra;
using namespace lodra::test;

namespace {

QString repeated(const char* piece, int times)
{
    return QString::fromLatin1(piece).repeated(times);
}

// How long the window's thread takes to put an offer with `notes` up.
qint64 offerMs(UpdatePrompt& prompt, const QString& notes)
{
    QElapsedTimer timer;
    timer.start();
    prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"), notes);
    return timer.elapsed();
}

// Far above what the notes take (a few milliseconds), far below what
// nested markup took before it was bounded (seconds to minutes).
constexpr qint64 windowBoundMs = 1000;

} // namespace

// Release notes in HTML are shown as their text, lists with bullets; no
// style sheet or image they name is loaded, from a file or the network. A
// tag left open (a style sheet's <link>, a paragraph) loses no text.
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
        // Tags that are never closed.
        {"<link rel=\"stylesheet\" href=\"" + css + "\"><p>Faster</p><p>Smaller</p>", "Faster\nSmaller"},
        {"<p>Faster</p><link rel=\"stylesheet\" href=\"" + remote + "\">Smaller<p>Quieter</p>", "Faster\nSmaller\nQuieter"},
        {"<meta charset=\"utf-8\"><base href=\"" + remote + "\"><p>Faster</p>", "Faster"},
        {"<p>One<p>Two<p>Three", "One\nTwo\nThree"},
        {"<ul><li>One<li>Two</ul><p>After", "• One\n• Two\nAfter"},
        {"<p>Faster <b>and <i>smaller</p><p>Quieter", "Faster and smaller\nQuieter"},
        // Text that only looks like markup, and markup inside attributes.
        {"<p>1 < 2 &amp; 3 &gt; 2 &mdash; &#x263A;</p>", "1 < 2 & 3 > 2 — ☺"},
        {"<p title=\"a > b\" class='c'>Faster</p>", "Faster"},
        {"<p>Faster<!-- not shown --> and smaller</p>", "Faster and smaller"},
        // A table, a line to a cell; its text outside the cells too.
        {"<table><tr><th>Before</th><th>After</th></tr><tr><td>1 s</td><td>0.5 s</td></tr></table>",
         "Before\nAfter\n1 s\n0.5 s"},
        {"<table>Faster<tr><td>files</td></tr></table>", "Faster\nfiles"},
        {"<p>Faster</p><!-- never closed <p>Smaller</p>", "Faster\nnever closed\nSmaller"},
        {"<p>Faster</p><p class=\"never closed>Smaller", "Faster\nSmaller"},
        {"<p>Faster</p>Smaller <b", "Faster\nSmaller <b"},
    };
    UpdatePrompt prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        OpenWatch cssWatch(dir / "notes.css");
        OpenWatch pictureWatch(dir / "picture.png");
        ASSERT_TRUE(cssWatch.watching() && pictureWatch.watching());
        prompt.showOffer(QStringLiteral("0.3"), QStringLiteral("0.2.0"), QString::fromStdString(c.notes));
        settle();
        EXPECT_EQ(prompt.notes().toStdString(), c.shown);
        EXPECT_FALSE(cssWatch.touched());
        EXPECT_FALSE(pictureWatch.touched());
    }
    EXPECT_EQ(server.hits(QStringLiteral("/notes.css")), 0);
}

// Markup nested thousands deep (the feed is not signed, only the archive)
// puts the offer up within a moment on the window's thread, and its text is
// kept. Notes longer than anyone reads are cut, and say so.
TEST(UpdateNotes, DeepOrLongNotesCostTheWindowLittleAndKeepTheirText)
{
    struct Case {
        const char* name;
        QString notes;
        std::vector<const char*> kept;
        bool cut = false;
    };
    const std::vector<Case> cases = {
        {"20,000 nested blocks",
         repeated("<div>", 20000) + "Deep note" + repeated("</div>", 20000) + "<p>After</p>", {"Deep note", "After"}},
        {"20,000 blocks never closed", repeated("<div>", 20000) + "Deep note", {"Deep note"}},
        {"10,000 nested lists",
         repeated("<ul><li>", 10000) + "Deep item" + repeated("</li></ul>", 10000) + "<p>After</p>", {"Deep item", "After"}},
        {"20,000 nested words in bold", repeated("<b>", 20000) + "Bold note" + repeated("</b>", 20000), {"Bold note"}},
        {"3,000 nested tables",
         repeated("<table><tr><td>", 3000) + "Cell" + repeated("</td></tr></table>", 3000) + "<p>After</p>", {"Cell", "After"}},
        {"200,000 closing tags of nothing open", "<p>Start</p>" + repeated("</div>", 200000) + "<p>End</p>", {"Start", "End"}},
        {"300,000 paragraphs", repeated("<p>A line of notes</p>", 300000), {"A line of notes\nA line of notes"}, true},
        {"3 MB of one paragraph", "<p>" + repeated("words ", 500000) + "</p>", {"words words"}, true},
    };
    UpdatePrompt prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 ms = offerMs(prompt, c.notes);
        EXPECT_LT(ms, windowBoundMs);
        EXPECT_EQ(prompt.mode(), QStringLiteral("offer"));
        for (const char* text : c.kept)
            EXPECT_TRUE(prompt.notes().contains(QString::fromUtf8(text))) << text;
        EXPECT_EQ(prompt.notes().endsWith(QStringLiteral("…")), c.cut);
        EXPECT_LT(prompt.notes().size(), 200'000);
        prompt.later();
    }
}

// The whole way, from the feed: the window's thread never stops turning for
// long while a feed with deeply nested notes is read and offered.
TEST_F(UpdateFlow, DeeplyNestedNotesAreOfferedWithoutHoldingTheWindow)
{
    const QString notes = repeated("<div>", 20000) + "Deep note" + repeated("</div>", 20000);
    publishFeed(release("0.3.0", {}, notes.toUtf8().constData()).item);
    make();
    QElapsedTimer turn;
    turn.start();
    qint64 longest = 0;
    controller->updater().checkForUpdates();
    ASSERT_TRUE(waitUntil(
        [&] {
            longest = std::max(longest, turn.restart());
            return prompt().mode() == QStringLiteral("offer");
        },
        60000));
    EXPECT_LT(longest, windowBoundMs);
    EXPECT_EQ(prompt().notes(), QStringLiteral("Deep note"));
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
