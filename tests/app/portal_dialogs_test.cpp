// The desktop's own file dialogs: with a file chooser portal on the session
// bus (a stand-in of the test's own, in a child process), the program starts
// with Qt's portal theme and its dialogs ask the portal, with their title,
// button, filters, folder and proposed name. Without a portal, the program
// does not choose the portal theme.
#include "Lodra/app/app_services.h"
#include "Lodra/app/qt_file_dialogs.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lodra;

namespace {

// The portal's file chooser: prints what each dialog asked for, one line per
// request ("OpenFile|<title>|<accept label>|multiple=<b>|<filters>|<folder>|<name>"),
// and leaves the dialog open.
class FakeFileChooser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    uint version() const { return 3; }

public slots:
    QDBusObjectPath OpenFile(const QString&, const QString& title, const QVariantMap& options)
    {
        return report("OpenFile", title, options);
    }
    QDBusObjectPath SaveFile(const QString&, const QString& title, const QVariantMap& options)
    {
        return report("SaveFile", title, options);
    }

private:
    QDBusObjectPath report(const char* call, const QString& title, const QVariantMap& options)
    {
        QStringList filters;
        if (options.contains(QStringLiteral("filters"))) {
            // a(sa(us)): a name and its patterns.
            const auto arg = qvariant_cast<QDBusArgument>(options.value(QStringLiteral("filters")));
            arg.beginArray();
            while (!arg.atEnd()) {
                QString name;
                QStringList patterns;
                arg.beginStructure();
                arg >> name;
                arg.beginArray();
                while (!arg.atEnd()) {
                    uint kind = 0;
                    QString pattern;
                    arg.beginStructure();
                    arg >> kind >> pattern;
                    arg.endStructure();
                    patterns.append(pattern);
                }
                arg.endArray();
                arg.endStructure();
                filters.append(name + QLatin1Char(':') + patterns.join(QLatin1Char(',')));
            }
            arg.endArray();
        }
        const QByteArray folder = options.value(QStringLiteral("current_folder")).toByteArray();
        std::cout << call << '|' << title.toStdString() << '|'
                  << options.value(QStringLiteral("accept_label")).toString().toStdString() << "|multiple="
                  << options.value(QStringLiteral("multiple")).toBool() << '|' << filters.join(u';').toStdString() << '|'
                  << folder.left(folder.indexOf('\0')).toStdString() << '|'
                  << options.value(QStringLiteral("current_name")).toString().toStdString() << std::endl;
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/lodra/%1").arg(++requests_));
    }
    int requests_ = 0;
};

int runFakePortal(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    FakeFileChooser chooser;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &chooser,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::cout << "failed" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    return QCoreApplication::exec();
}

// The stand-in portal: a child process whose output comes through a pipe
// (started before the application object exists, so without QProcess).
struct PortalChild {
    pid_t pid = -1;
    int output = -1;
    std::string buffered;
};
PortalChild* portal = nullptr;

bool startPortal(PortalChild& child, const char* program)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(program, program, "--fake-portal", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    child.output = fds[0];
    return child.pid > 0;
}

// A line of the child's output, waiting at most `timeoutMs` while this
// process's events run; empty when none came.
std::string readLine(PortalChild& child, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (const auto end = child.buffered.find('\n'); end != std::string::npos) {
            std::string line = child.buffered.substr(0, end);
            child.buffered.erase(0, end + 1);
            return line;
        }
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pollfd pfd{child.output, POLLIN, 0};
        if (::poll(&pfd, 1, 20) > 0) {
            char chunk[512];
            const ssize_t n = ::read(child.output, chunk, sizeof chunk);
            if (n <= 0)
                break;
            child.buffered.append(chunk, static_cast<std::size_t>(n));
        }
    }
    return {};
}
// Asked before the application object existed, as the program asks: whether
// a portal ran before the stand-in started and after, and how many
// arguments the portal's theme added.
bool portalBefore = false, portalDuring = false;
int argumentsAdded = 0;

// The next line the portal printed.
std::string nextPortalLine()
{
    return readLine(*portal, 20000);
}

} // namespace

TEST(PortalDialogs, TheDesktopsDialogIsAskedWithTheRequest)
{
    LODRA_REQUIRE(portal, "a D-Bus session (run under scripts/test-env.sh)");
    // Without the portal nothing is chosen; with it, the portal's theme.
    EXPECT_FALSE(portalBefore) << "a file chooser portal already runs on this bus";
    EXPECT_TRUE(portalDuring);
    EXPECT_EQ(argumentsAdded, 2);
    // Qt's portal theme asked the portal's version as the application
    // started, and uses the portal once the answer is in. A call of our own
    // on the same connection is answered after it: then the answer is in
    // once the events queued meanwhile have run. (A user needs far longer to
    // ask for a dialog.)
    QDBusMessage version = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    version << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
    ASSERT_EQ(QDBusConnection::sessionBus().call(version).type(), QDBusMessage::ReplyMessage);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QtFileDialogs dialogs([] { return nullptr; });
    const QString folder = QDir::homePath();

    std::optional<QStringList> chosen;
    dialogs.chooseFiles({QStringLiteral("Add audio or video files"), folder, {},
                         {QStringLiteral("Audio and video files (*.mp3 *.wav)")}, QStringLiteral("Add")},
                        [&](QStringList paths) { chosen = paths; });
    EXPECT_EQ(nextPortalLine(), "OpenFile|Add audio or video files|Add|multiple=1|Audio and video files :*.mp3,*.wav||");

    std::optional<std::optional<QString>> saved;
    dialogs.chooseSaveFile({QStringLiteral("Export SRT subtitles"), folder, QStringLiteral("Weekly sync.srt"),
                            {QStringLiteral("SRT subtitles (*.srt)")}, QStringLiteral("Save")},
                           [&](std::optional<QString> path) { saved = path; });
    EXPECT_EQ(nextPortalLine(), "SaveFile|Export SRT subtitles|Save|multiple=0|SRT subtitles :*.srt|" + folder.toStdString()
                                    + "|Weekly sync.srt");
    // The earlier dialog was answered "nothing" when the next one opened.
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(chosen->isEmpty());
}

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--fake-portal") == 0)
        return runFakePortal(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    // Before the application object, as the program does it.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    portalBefore = !listing && fileChooserPortalRuns();
    bool started = false;
    PortalChild child;
    if (!listing && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        started = startPortal(child, argv[0]) && readLine(child, 20000) == "ready";
    portalDuring = started && fileChooserPortalRuns();
    std::vector<char*> args = withDesktopPortalTheme(argc, argv, [&] { return started && fileChooserPortalRuns(); });
    int count = static_cast<int>(args.size());
    argumentsAdded = count - argc;
    args.push_back(nullptr);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(count, args.data());
    if (started)
        portal = &child;
    const int status = RUN_ALL_TESTS();
    portal = nullptr;
    if (child.pid > 0) {
        ::kill(child.pid, SIGTERM);
        ::waitpid(child.pid, nullptr, 0);
    }
    return status;
}

#include "portal_dialogs_test.moc"
