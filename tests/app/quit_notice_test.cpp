// The real program, its window on the harness's X server, beside a
// notification service of the test's own on the session bus: a live session
// whose record its folder refuses is still running when the program is
// ended from outside (another launch's -lodraQuit, SIGTERM), the window
// never asked. The desktop is told it is not saved yet; the next start,
// the folder mended, saves it and says it was saved late, not recovered
// from a cut. The name is free for the test's service even after a Notify
// where the machine has a notification daemon installed: the test bus
// starts none of the machine's services.
#include "Lodra/core/l10n.h"
#include "support/app_process.h"
#include "support/notification_service.h"
#include "support/qt_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

using lodra::test::pumpFor;

// Another launch with "-lodraQuit", in the running one's environment: its
// exit code.
int quitFromAnotherLaunch(const QProcessEnvironment& env)
{
    QProcess quit;
    quit.setProcessEnvironment(env);
    quit.start(QStringLiteral(LODRA_BINARY), {QStringLiteral("-lodraQuit")});
    if (!quit.waitForFinished(30000))
        return -1;
    return quit.exitCode();
}

} // namespace

TEST(QuitNotice, AnEndFromOutsideTellsOfATranscriptNotSavedAndTheNextStartSavesIt)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v gdbus"}).isEmpty(), "gdbus");
    // A Notify before this test's service is there, as any test's may come
    // first on the shared bus: a bus that starts the machine's own
    // notification daemon (one is installed for the tests, see
    // scripts/setup.sh) would start it now, and it would keep the name.
    runProgram("gdbus", {"call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                         "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify",
                         "Lodra tests", "0", "", "before the test", "", "[]", "{}", "1000"});
    NotificationServiceOnBus notifications;
    ASSERT_TRUE(notifications.registered()) << "no session bus, or the notification name is taken";
    const QString kept = L10n::en().unsavedAtQuit(0, 1);
    for (const char* how : {"another launch's -lodraQuit", "SIGTERM"}) {
        SCOPED_TRACE(how);
        notifications.service.calls.clear();
        TempDir dir;
        const QProcessEnvironment env = isolatedAppEnvironment(dir);
        std::ofstream(dir / "config" / "Lodra" / "settings.json")
            << R"({"lodra.diarization": false, "lodra.language": "en", "lodra.onboarding.done": true,)"
               R"( "lodra.window.closeAction": "background"})";
        const fs::path data = dir / "data" / "Lodra";
        ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
        {
            QProcess lodra;
            lodra.setProcessEnvironment(env);
            lodra.setProcessChannelMode(QProcess::MergedChannels);
            lodra.start(QStringLiteral(LODRA_BINARY), {QStringLiteral("-lodraDemoLive")});
            ASSERT_TRUE(lodra.waitForStarted());
            ProcessStopper stop{lodra};
            // Its window (a start on a loaded machine may take a while; one
            // that ends first is told at once).
            QStringList windows;
            pumpFor([&] { return lodra.state() != QProcess::Running || (windows = lodraWindows()).size() == 1; },
                    120000);
            ASSERT_EQ(windows.size(), 1) << "running: " << (lodra.state() == QProcess::Running) << "\n"
                                         << lodra.readAll().toStdString();
            // The records folder is opened to every user's writes while the
            // program runs: its saves are refused from then on.
            ASSERT_TRUE(pumpFor([&] { return fs::is_directory(data / "Records"); }, 60000));
            ASSERT_EQ(::chmod((data / "Records").c_str(), 0777), 0);
            // A live session (the demo engine) until its journal holds text.
            runProgram("xdotool", {"windowfocus", "--sync", windows.front()});
            runProgram("xdotool", {"key", "--clearmodifiers", "ctrl+r"});
            ASSERT_TRUE(pumpFor([&] { return journalHasText(data / "Sessions"); }, 90000)) << lodra.readAll().toStdString();

            if (std::string(how) == "SIGTERM")
                lodra.terminate();
            else
                ASSERT_EQ(quitFromAnotherLaunch(env), 0);
            ASSERT_TRUE(pumpFor([&] { return lodra.state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(lodra.exitCode(), 0);
        }
        ASSERT_EQ(notifications.service.calls.size(), 1u);
        const QVariantList& args = notifications.service.calls.front();
        ASSERT_EQ(args.size(), 8);
        EXPECT_EQ(args[3].toString(), QStringLiteral("Lodra"));
        EXPECT_EQ(args[4].toString(), kept);
        EXPECT_TRUE(fs::is_empty(data / "Records"));

        // The folder mended, the next start saves it, told as saved late.
        ASSERT_EQ(::chmod((data / "Records").c_str(), 0700), 0);
        QProcess next;
        next.setProcessEnvironment(env);
        next.setProcessChannelMode(QProcess::MergedChannels);
        next.start(QStringLiteral(LODRA_BINARY), {QStringLiteral("-lodraReportToasts")});
        ASSERT_TRUE(next.waitForStarted());
        ProcessStopper stopNext{next};
        QString output;
        const QString savedLate = QStringLiteral("toast: ") + L10n::en().toastRecovery({.recovered = 1, .savedLater = 1});
        EXPECT_TRUE(pumpFor([&] {
            output += QString::fromUtf8(next.readAll());
            return output.contains(savedLate);
        }, 60000)) << output.toStdString();
        EXPECT_FALSE(fs::is_empty(data / "Records"));
        ASSERT_EQ(quitFromAnotherLaunch(env), 0);
        ASSERT_TRUE(pumpFor([&] { return next.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(notifications.service.calls.size(), 1u) << "nothing more to tell";
    }
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
