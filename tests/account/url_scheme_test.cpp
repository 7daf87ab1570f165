// Registering the program as the handler of "lodra:" links, on files, and
// end to end: the desktop opens a lodra: link with a second launch, which
// hands it to the running instance (its window comes back).
#include "Lodra/account/url_scheme.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <fstream>
#include <sstream>

#include <X11/Xlib.h>

using namespace lodra;
using lodra::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

template <class Pred>
bool waitFor(Pred pred, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (pred())
            return true;
        QThread::msleep(100);
    }
    return pred();
}

// What a window manager does when the user clicks the close button.
bool closeLikeTheUser(const QString& windowId)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId.toULong();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

} // namespace

TEST(UrlSchemeTest, TheEntryIsWrittenWhenMissingOrElsewhereAndOtherDefaultsStay)
{
    EXPECT_EQ(schemeHandlerExecLine("/usr/bin/lodra"), QStringLiteral("Exec=/usr/bin/lodra %u"));
    EXPECT_EQ(schemeHandlerExecLine("/opt/my apps/lodra$1"), QStringLiteral("Exec=\"/opt/my apps/lodra\\\\$1\" %u"));
    EXPECT_EQ(schemeHandlerExecLine("/opt/100%/lodra"), QStringLiteral("Exec=/opt/100%%/lodra %u"));

    TempDir dir;
    const QString apps = QString::fromStdString((dir / "apps").string());
    const QString config = QString::fromStdString((dir / "config").string());
    const fs::path entry = dir / "apps" / "lodra.desktop";
    const fs::path list = dir / "config" / "mimeapps.list";

    auto first = registerUrlSchemeHandler("/usr/bin/lodra", apps, config);
    EXPECT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_TRUE(first.entryWritten && first.defaultWritten);
    EXPECT_NE(slurp(entry).find("\nExec=/usr/bin/lodra %u\n"), std::string::npos);
    EXPECT_NE(slurp(entry).find("\nMimeType=x-scheme-handler/lodra;\n"), std::string::npos);
    EXPECT_EQ(slurp(list), "[Default Applications]\nx-scheme-handler/lodra=lodra.desktop\n");

    const auto again = registerUrlSchemeHandler("/usr/bin/lodra", apps, config);
    EXPECT_FALSE(again.entryWritten || again.defaultWritten);
    // An installed entry that quotes the same program is ours already.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Lodra\nExec=\"/usr/bin/lodra\" %u\n"
                            "MimeType=x-scheme-handler/lodra;\nIcon=/opt/lodra/lodra.svg\n";
    EXPECT_FALSE(registerUrlSchemeHandler("/usr/bin/lodra", apps, config).entryWritten);

    // Another binary (a build tree), and a list that chose another handler
    // among other defaults and sections.
    std::ofstream(list) << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                           "text/html=firefox.desktop\nx-scheme-handler/lodra=other.desktop\n\n[Removed Associations]\n";
    const auto moved = registerUrlSchemeHandler("/home/u/src/build/lodra", apps, config);
    EXPECT_TRUE(moved.entryWritten && moved.defaultWritten);
    EXPECT_NE(slurp(entry).find("\nExec=/home/u/src/build/lodra %u\n"), std::string::npos);
    EXPECT_NE(slurp(entry).find("\nIcon=/opt/lodra/lodra.svg\n"), std::string::npos); // its icon kept
    EXPECT_EQ(slurp(list), "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                           "text/html=firefox.desktop\nx-scheme-handler/lodra=lodra.desktop\n\n[Removed Associations]\n");

    std::ofstream(list) << "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n";
    registerUrlSchemeHandler("/home/u/src/build/lodra", apps, config);
    EXPECT_EQ(slurp(list), "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/lodra=lodra.desktop\n\n"
                           "[Added Associations]\nimage/png=eog.desktop;\n");
}

TEST(UrlSchemeTest, ALodraLinkReachesTheRunningInstance)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!run("sh", {"-c", "command -v xdotool && command -v gio"}).isEmpty(), "xdotool and gio");
    const QString binary = QStringLiteral(LODRA_BINARY);
    TempDir dir;
    fs::create_directories(dir / "config" / "Lodra");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(dir / "config" / "Lodra" / "settings.json") << R"({"lodra.diarization": false})";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "run").string()));
    env.insert("HOME", QString::fromStdString(dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    const auto windows = [] { return run("xdotool", {"search", "--onlyvisible", "--name", "^Lodra$"}).split('\n', Qt::SkipEmptyParts); };
    ASSERT_TRUE(windows().isEmpty()) << "another Lodra window is already on this display";

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(binary, {"-lodraSimulateDownloads"});
    ASSERT_TRUE(first.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished();
            }
        }
    } stop{first};
    QStringList shown;
    ASSERT_TRUE(waitFor([&] { return (shown = windows()).size() == 1; }, 20000)) << first.readAll().toStdString();

    // The running program registered itself for lodra: links.
    const fs::path entry = dir / "data" / "applications" / "lodra.desktop";
    ASSERT_TRUE(waitFor([&] { return fs::exists(entry); }, 5000));
    EXPECT_NE(slurp(entry).find(schemeHandlerExecLine(binary).toStdString()), std::string::npos);

    // Hide the window, then let the desktop open a callback link: a second
    // launch hands it over and the first instance's window comes back.
    ASSERT_TRUE(closeLikeTheUser(shown.front()));
    ASSERT_TRUE(waitFor([&] { return windows().isEmpty(); }, 5000));
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.start("gio", {"open", "lodra://apple-auth?state=x&sub=001"});
    ASSERT_TRUE(gio.waitForFinished(15000));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAll().toStdString();
    EXPECT_TRUE(waitFor([&] { return windows().size() == 1; }, 15000)) << first.readAll().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}
