// How an update offer treats the window's thread, for feeds and release
// notes of every hostile shape the feed's size cap (4 MiB) lets through.
//   notes_bench [shape ...]    (a shape: part of a name below, or a number N
//                               for notes nested N deep; default: every shape)
// For each shape a loopback server (on a thread of its own) serves the feed,
// a check the user starts reads it, and the run ends when the window holds
// the offer (or the check's message). It prints:
//  - to offer: the wall time from the check's start to the offer;
//  - GUI CPU: the CPU time the window's thread spent meanwhile (less what
//    the timer below costs it when idle);
//  - longest turn: the longest gap between the ticks of a 2 ms timer on the
//    window's thread (what the user feels as a frozen window; on a busy
//    machine it holds the time the thread waited for a core too), and the
//    most CPU time the thread spent in one turn of its event loop;
//  - the outcome, and whether the notes' text came through.
// The median of 3 runs, or one run when it takes over 5 seconds. Then the
// notes' reading alone for notes that leave a token unfinished again and
// again (every kind, tests/updates/unfinished_notes.h): its CPU time at
// 256 KiB, 1 MiB and 4 MiB ("unfinished" runs only these, a part of a name
// those of that name; a reading past 10 s is not tried larger). Then the
// time the window's text item takes to lay out and draw the longest notes it
// is given, as plain text and, for comparison, as rich text.
#include "Lodra/updates/feed_update_controller.h"
#include "Lodra/updates/release_notes.h"
#include "common/measure.h"
#include "common/qt_wait.h"
#include "updates/unfinished_notes.h"
#include "updates/update_fixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace lodra;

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

// A feed of one newer release whose description is `notes` (in a CDATA
// section unless `raw`), with `channelExtra` in the channel after the item
// and `prolog` before the root element.
QByteArray feed(const QByteArray& notes, bool raw = false, const QByteArray& channelExtra = {},
                const QByteArray& prolog = {}, const QByteArray& itemAttributes = {})
{
    return "<?xml version=\"1.0\"?>" + prolog
        + "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
          "<item" + itemAttributes + "><title>Lodra 0.3.0</title><sparkle:version>0.3.0</sparkle:version>"
          "<sparkle:shortVersionString>0.3</sparkle:shortVersionString><description>"
        + (raw ? notes : "<![CDATA[" + notes + "]]>")
        + "</description><enclosure url=\"https://example.org/lodra-0.3.0.tar.gz\" length=\"100\" "
          "type=\"application/gzip\" sparkle:edSignature=\"c2lnbmF0dXJl\"/></item>"
        + channelExtra + "</channel></rss>";
}

constexpr qsizetype maxFeedBytes = 4 << 20;

struct Shape {
    QString name;
    // Made only when the shape runs.
    std::function<QByteArray()> feed;
    // Text the window's notes must hold; empty: the feed is refused or the
    // notes are empty.
    QString kept;
};

std::vector<Shape> shapes(const std::vector<int>& nestings)
{
    // As deep as the feed's size cap allows.
    const int deepest = static_cast<int>((maxFeedBytes - feed("<p>Kept</p>").size()) / 7);
    std::vector<Shape> all = {
        // The notes' tags.
        {"notes: one tag of 500,000 \"-quoted attributes",
         [=] { return feed("<p" + repeated(" a=\"1\"", 500000) + ">Kept</p>"); }, "Kept"},
        {"notes: one tag of 500,000 '-quoted attributes",
         [=] { return feed("<p" + repeated(" a='1'", 500000) + ">Kept</p>"); }, "Kept"},
        {"notes: one tag of 800,000 unquoted attributes",
         [=] { return feed("<p" + repeated(" a=1", 800000) + ">Kept</p>"); }, "Kept"},
        {"notes: one tag of 400,000 quoted values holding >",
         [=] { return feed("<p" + repeated(" a=\"x>y\"", 400000) + ">Kept</p>"); }, "Kept"},
        {"notes: 500,000 quotes never closed",
         [=] { return feed("<p>Kept</p>" + repeated("<p a=\"1>", 500000)); }, "Kept"},
        {"notes: 500,000 tags never ended", [=] { return feed("<p>Kept</p>" + repeated("<p a=\"1\"", 500000)); }, "Kept"},
        {"notes: 400,000 tags whose every > is quoted", [=] { return feed("<p>Kept</p>" + repeated("<p a=\"x>y\"", 400000)); }, "Kept"},
        {"notes: 400,000 quoted > before a quote never closed",
         [=] { return feed("<p>Kept</p>" + repeated("<p a=\"x>y\"", 400000) + " b=\"never"); }, "Kept"},
        {"notes: 1,000,000 <li> (4 MiB)", [=] { return feed("<p>Kept</p><ul>" + repeated("<li>", 1000000)); }, "Kept"},
        {"notes: 1,000,000 <hr> (4 MiB)", [=] { return feed("<p>Kept</p>" + repeated("<hr>", 1000000)); }, "Kept"},
        {"notes: 1,000,000 <br> (4 MiB)", [=] { return feed("<p>Kept</p>" + repeated("<br>", 1000000)); }, "Kept"},
        {"notes: 1,300,000 <p> (4 MiB)", [=] { return feed("<p>Kept</p>" + repeated("<p>", 1300000)); }, "Kept"},
        {"notes: 800,000 <li>x (4 MiB)", [=] { return feed("<ul>" + repeated("<li>x", 800000)); }, "• x\n• x"},
        {"notes: 600,000 nested <i>", [=] { return feed(repeated("<i>", 600000) + "Kept"); }, "Kept"},
        {"notes: 600,000 nested <div>", [=] { return feed(repeated("<div>", 600000) + "Kept"); }, "Kept"},
        {"notes: 500,000 comments", [=] { return feed("<p>Kept</p>" + repeated("<!--x-->", 500000)); }, "Kept"},
        {"notes: a comment never closed, then 4 MB", [=] { return feed("<p>Kept</p><!--" + repeated("<p>x", 1000000)); }, "Kept"},
        {"notes: 650,000 CDATA-like sections", [=] { return feed("<p>Kept</p>" + repeated("<![x]>", 650000)); }, "Kept"},
        {"notes: 800,000 &amp;", [=] { return feed("<p>Kept</p>" + repeated("&amp;", 800000)); }, "Kept"},
        {"notes: 500,000 &#x263A;", [=] { return feed("<p>Kept</p>" + repeated("&#x263A;", 500000)); }, "Kept"},
        {"notes: one entity 4 MB long", [=] { return feed("<p>Kept</p>&" + repeated("a", 4000000)); }, "Kept"},
        {"notes: 4 MB of plain text", [=] { return feed("Kept " + repeated("words ", 680000)); }, "Kept"},
        {"notes: 4 MB of spaces, then a word", [=] { return feed("Kept" + repeated(" ", 4000000) + "end"); }, "Kept"},
        {"notes: a plain first line, then a list", [=] { return feed("What's new\n<ul><li>Kept</li></ul>"); }, "• Kept"},
        {"notes: a comment first, then a list", [=] { return feed("<!-- notes -->\n<ul><li>Kept</li></ul>"); }, "• Kept"},
        {"notes: 2,000,000 tag names never ended (4 MiB)", [=] { return feed("<p>Kept</p>" + repeated("<a", 2000000)); }, "Kept"},
        {"notes: 700,000 tag names never ended (1.4 MB)", [=] { return feed("<p>Kept</p>" + repeated("<a", 700000)); }, "Kept"},
        {"notes: 800,000 tags in a value closed after the last >",
         [=] { return feed("<p>Kept</p><x a=\"" + repeated("<a b ", 800000) + ">\""); }, "Kept"},
        {"notes: 1,000,000 <a=' never ended",
         [=] { return feed("<p>Kept</p>" + repeated("<a='", 1000000)); }, "Kept"},
        {"notes: plain lines, a link at the end",
         [=] { return feed("Kept\n- Faster export\n- Fixed a crash\nSee <a href=\"https://example.org\">the notes</a>"); },
         "Kept\n- Faster export"},
        // The feed's XML.
        {QStringLiteral("feed: %1 nested elements").arg(deepest),
         [=] { return feed("<p>Kept</p>", false, repeated("<x>", deepest) + repeated("</x>", deepest)); }, "Kept"},
        {"feed: notes of 590,000 nested elements",
         [=] { return feed(repeated("<x>", 590000) + "Kept" + repeated("</x>", 590000), true); }, "Kept"},
        {"feed: an element of 350,000 attributes",
         [=] { return feed("<p>Kept</p>", false, {}, {}, joined(350000, [](int i) { return " a" + QByteArray::number(i) + "=\"\""; })); },
         {}},
        {"feed: 100,000 namespaces, each name prefixed",
         [=] { return feed("<p>Kept</p>", false, "<n" + joined(100000, [](int i) { return " xmlns:n" + QByteArray::number(i) + "=\"u\""; })
                                        + ">" + repeated("<n0:x/>", 100000) + "</n>"); },
         {}},
        {"feed: 100,000 nested namespaces",
         [=] { return feed("<p>Kept</p>", false, repeated("<x xmlns:p=\"u\">", 100000) + repeated("</x>", 100000)); }, {}},
        {"feed: 100,000 namespaces one after another",
         [=] { return feed("<p>Kept</p>", false, repeated("<x xmlns:p=\"u\"><p:y/></x>", 100000)); }, "Kept"},
        {"feed: 2,000 attribute defaults on 1,000,000 elements",
         [=] { return feed("<p>Kept</p>", false, repeated("<x/>", 1000000),
              "<!DOCTYPE rss [<!ATTLIST x" + joined(2000, [](int i) { return " a" + QByteArray::number(i) + " CDATA 'v'"; })
                  + ">]>"); },
         {}},
        {"feed: 50,000 entities declared and used",
         [=] { return feed("Kept" + joined(50000, [](int i) { return "&e" + QByteArray::number(i) + ";"; }), true, {},
              "<!DOCTYPE rss [" + joined(50000, [](int i) { return "<!ENTITY e" + QByteArray::number(i) + " 'x'>"; }) + "]>"); },
         {}},
        {"feed: 800,000 &amp; in the notes", [=] { return feed("Kept" + repeated("&amp;", 800000), true); }, "Kept"},
        {"feed: 500,000 comments in the notes", [=] { return feed("Kept" + repeated("<!--x-->", 500000), true); }, "Kept"},
        {"feed: 300,000 CDATA sections in the notes", [=] { return feed("Kept" + repeated("<![CDATA[x]]>", 300000), true); }, "Kept"},
        {"feed: 500,000 processing instructions", [=] { return feed("Kept" + repeated("<?x y?>", 500000), true); }, "Kept"},
        {"feed: 500,000 items", [=] { return feed("<p>Kept</p>", false, repeated("<item/>", 500000)); }, "Kept"},
    };
    for (const int n : nestings)
        all.push_back({QStringLiteral("notes: %1 nested <div>, closed").arg(n),
                       [=] { return feed(repeated("<div>", n) + "Kept" + repeated("</div>", n)); }, "Kept"});
    return all;
}

// The loopback server on a thread of its own, so that serving 4 MiB costs
// the window's thread nothing.
class ServerThread {
public:
    ServerThread()
    {
        anchor_.moveToThread(&thread_);
        thread_.start();
        onServer([this] { server_ = std::make_unique<test::LoopbackServer>(); });
    }
    ~ServerThread()
    {
        onServer([this] { server_.reset(); });
        thread_.quit();
        thread_.wait();
    }
    void publish(const QByteArray& body)
    {
        onServer([this, body] { server_->set(QStringLiteral("/appcast.xml"), {200, body}); });
    }
    [[nodiscard]] QUrl feedUrl()
    {
        QUrl url;
        onServer([&] { url = QUrl(server_->url(QStringLiteral("/appcast.xml"))); });
        return url;
    }

private:
    template <class Work>
    void onServer(Work work)
    {
        QMetaObject::invokeMethod(&anchor_, std::move(work), Qt::BlockingQueuedConnection);
    }

    QThread thread_;
    QObject anchor_;
    std::unique_ptr<test::LoopbackServer> server_;
};

struct Run {
    double toOfferMs = 0;
    double guiCpuMs = 0;
    double longestTurnMs = 0;
    double longestTurnCpuMs = 0;
    QString outcome;
    bool kept = false;
};

// The CPU time the window's thread spends per millisecond on the 2 ms
// timer alone (its wake-ups), taken off each run's figure.
double idleCpuPerMs = 0;

void measureIdleTicks()
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    QElapsedTimer wall;
    wall.start();
    tick.start(2);
    const double cpuBefore = bench::threadCpuMs();
    while (wall.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    idleCpuPerMs = (bench::threadCpuMs() - cpuBefore) / static_cast<double>(wall.elapsed());
}

Run runOnce(ServerThread& server, const Shape& shape)
{
    UpdaterOptions o;
    o.feedUrl = server.feedUrl();
    o.publicKeyBase64 = QByteArray(32, 'k').toBase64();
    o.currentVersion = QStringLiteral("0.2.0");
    o.allowLoopbackHttp = true;
    o.transferTimeoutMs = 600'000;
    FeedUpdateController controller(std::move(o), std::nullopt);
    UpdatePrompt& prompt = *controller.prompt();

    Run run;
    // A timer every 2 ms: the longest gap between its ticks is the longest
    // the window's thread was kept from its event loop. Between events the
    // thread sleeps, so its CPU time is the work it did.
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        run.longestTurnMs = std::max(run.longestTurnMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
    });
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    tick.start(2);
    const double cpuBefore = bench::threadCpuMs();
    controller.updater().checkForUpdates();
    while (prompt.mode() == QStringLiteral("hidden") && wall.elapsed() < 900'000) {
        const double turnCpu = bench::threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        run.longestTurnCpuMs = std::max(run.longestTurnCpuMs, bench::threadCpuMs() - turnCpu);
    }
    run.toOfferMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    run.guiCpuMs = std::max(0.0, bench::threadCpuMs() - cpuBefore - idleCpuPerMs * run.toOfferMs);
    run.longestTurnMs = std::max(run.longestTurnMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    run.outcome = prompt.mode() == QStringLiteral("offer") ? QStringLiteral("offer")
                                                           : prompt.mode() + QLatin1Char(' ') + prompt.messageKey();
    run.kept = !shape.kept.isEmpty() && prompt.notes().contains(shape.kept) && !prompt.notes().contains(QLatin1String("<li"));
    prompt.dismiss();
    return run;
}

// The notes' reading alone, on this thread, for notes that leave a token
// unfinished: its CPU time at each size until one passes 10 s.
void measureUnfinishedNotes(const QStringList& wanted)
{
    const std::vector<test::UnfinishedNotes> family = test::unfinishedNotes();
    const bool all = wanted.isEmpty() || wanted.contains(QStringLiteral("unfinished"));
    for (const test::UnfinishedNotes& shape : family) {
        const QString name = QString::fromStdString(shape.name);
        if (!all && std::none_of(wanted.begin(), wanted.end(), [&](const QString& w) { return name.contains(w); }))
            continue;
        std::printf("%-78s", shape.name.c_str());
        for (const qsizetype size : {qsizetype(256) << 10, qsizetype(1) << 20, qsizetype(4) << 20}) {
            const QString notes = QString::fromUtf8(shape.notes(size));
            const double cpuBefore = bench::threadCpuMs();
            const QString text = releaseNotesText(notes);
            const double cpu = bench::threadCpuMs() - cpuBefore;
            std::printf(" %5lld KiB %9.1f ms%s", static_cast<long long>(size >> 10), cpu,
                        text.startsWith(shape.shownFirst) ? "" : " TEXT LOST");
            std::fflush(stdout);
            if (cpu > 10000)
                break;
        }
        std::printf("\n");
    }
}

// The window's text item laying out the longest notes it is given and
// drawing them once: the median of 5, on the window's thread.
void measureNotesLayout()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            width: 460; height: 400; visible: true
            Flickable {
                anchors.fill: parent; anchors.margins: 12; clip: true
                contentWidth: width; contentHeight: notes.implicitHeight
                Text { id: notes; objectName: "notes"; width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 13; lineHeight: 1.25 }
            }
        })", QUrl(QStringLiteral("notes_layout.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::printf("notes layout: %s\n", qPrintable(component.errorString()));
        return;
    }
    auto* text = window->findChild<QQuickItem*>(QStringLiteral("notes"));
    bench::pumpUntil([&] { return window->isExposed(); }, 5000);
    const QString line = QStringLiteral("Several fixes to history search, and file transcription is faster. ");
    const QString plain = line.repeated(8 * 1024 / line.size());
    QString rich = QStringLiteral("<ul>");
    for (int i = 0; i < plain.size() / line.size(); ++i)
        rich += QStringLiteral("<li>") + line + QStringLiteral("</li>");
    rich += QStringLiteral("</ul>");
    struct Form {
        const char* name;
        Qt::TextFormat format;
        QString text;
    };
    for (const Form& form : {Form{"plain text", Qt::PlainText, plain}, Form{"rich text", Qt::RichText, rich}}) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int round = 0; round < 5; ++round) {
            text->setProperty("text", QString());
            text->setProperty("textFormat", int(form.format));
            bench::pumpUntil([] { return true; });
            int frames = 0;
            const auto counting = QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++frames; });
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = bench::threadCpuMs();
            text->setProperty("text", form.text);
            (void)text->property("implicitHeight");
            bench::pumpUntil([&] { return frames > 0; }, 10000);
            cpu.push_back(bench::threadCpuMs() - cpuBefore);
            wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            QObject::disconnect(counting);
        }
        std::printf("notes layout, %lld characters of %s: %8.2f ms to the next frame, %8.2f ms GUI CPU (median of 5)\n",
                    static_cast<long long>(plain.size()), form.name, bench::median(wall), bench::median(cpu));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<int> nestings;
    QStringList wanted;
    for (int i = 1; i < argc; ++i) {
        bool number = false;
        const int n = QString::fromLocal8Bit(argv[i]).toInt(&number);
        if (number)
            nestings.push_back(n);
        else
            wanted << QString::fromLocal8Bit(argv[i]);
    }
    if (wanted == QStringList{QStringLiteral("unfinished")}) {
        measureUnfinishedNotes(wanted);
        return 0;
    }
    auto server = std::make_unique<ServerThread>();
    measureIdleTicks();
    std::printf("the 2 ms timer alone costs the window's thread %.2f ms of CPU a second\n", idleCpuPerMs * 1000);
    for (const Shape& shape : shapes(nestings)) {
        if (!wanted.isEmpty() || !nestings.empty()) {
            const bool named = std::any_of(wanted.begin(), wanted.end(), [&](const QString& w) { return shape.name.contains(w); });
            const bool nested = shape.name.endsWith(QStringLiteral(", closed"));
            if (!named && !nested)
                continue;
        }
        const QByteArray body = shape.feed();
        server->publish(body);
        std::vector<double> toOffer, gui, longest, longestCpu;
        Run last;
        for (int round = 0; round < 3; ++round) {
            last = runOnce(*server, shape);
            toOffer.push_back(last.toOfferMs);
            gui.push_back(last.guiCpuMs);
            longest.push_back(last.longestTurnMs);
            longestCpu.push_back(last.longestTurnCpuMs);
            if (last.toOfferMs > 5000)
                break;
        }
        std::printf("%-52s %6.0f KB: to offer %9.1f ms, GUI CPU %9.1f ms, longest turn %9.1f ms, %9.1f ms CPU (of %zu); "
                    "%s%s%s\n",
                    qPrintable(shape.name), static_cast<double>(body.size()) / 1024, bench::median(toOffer),
                    bench::median(gui), bench::median(longest), bench::median(longestCpu), toOffer.size(),
                    qPrintable(last.outcome),
                    shape.kept.isEmpty() ? "" : last.kept ? ", text kept" : ", TEXT LOST",
                    body.size() > maxFeedBytes ? " (OVER THE FEED'S SIZE CAP)" : "");
        std::fflush(stdout);
    }
    server.reset();
    measureUnfinishedNotes(wanted);
    if (wanted.isEmpty() || wanted.contains(QStringLiteral("layout")))
        measureNotesLayout();
    return 0;
}
