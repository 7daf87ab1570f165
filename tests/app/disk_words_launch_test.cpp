// The real program, on a disk that fails as the test says (the disk-fault
// library preloaded into it, its rules changed while it runs), in English and
// in Chinese: for each cause the disk gives (an I/O error, a read-only disk,
// a refused permission, a spent quota, no room), a live session is told why
// its journal cannot be made when it starts, and the desktop is told why its
// record is not saved when the program is ended from outside. Each with its own advice; never the
// system's English. One launch per cause and language, its moments as steps.
#include "Lodra/core/l10n.h"
#include "support/app_process.h"
#include "support/disk_faults.h"
#include "support/notification_service.h"
#include "support/qt_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;
using nerova::DiskCause;

namespace {

using lodra::test::pumpFor;

} // namespace

TEST(DiskWordsLaunch, TheRealProgramTellsEachCauseWhereTheUserMeetsIt)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool"}).isEmpty(), "xdotool");
    NotificationServiceOnBus notifications;
    ASSERT_TRUE(notifications.registered()) << "no session bus, or the notification name is taken";
    struct Case {
        const char* error;   // what the disk gives every call of the kind
        DiskCause atStart;   // the journal that cannot be made (a file made)
        DiskCause atQuit;    // the record that cannot be written (blocks free)
    };
    const Case cases[] = {
        {"EIO", DiskCause::ioError, DiskCause::ioError},
        {"EROFS", DiskCause::readOnly, DiskCause::readOnly},
        {"EACCES", DiskCause::noPermission, DiskCause::noPermission},
        {"EDQUOT", DiskCause::noSpace, DiskCause::noSpace},
        // No file can be made while blocks are free: no inode is left.
        {"ENOSPC", DiskCause::noFreeFiles, DiskCause::noSpace},
    };
    for (const char* language : {"en", "zh"}) {
        const L10n& t = L10n::of(std::string(language) == "zh" ? UILanguage::zh : UILanguage::en);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.error);
            notifications.service.calls.clear();
            TempDir dir;
            QProcessEnvironment env = isolatedAppEnvironment(dir);
            std::ofstream(dir / "config" / "Lodra" / "settings.json")
                << R"({"lodra.diarization": false, "lodra.saveAudio": false, "lodra.language": ")" << language
                << R"(", "lodra.onboarding.done": true, "lodra.window.closeAction": "background"})";
            const fs::path data = dir / "data" / "Lodra";
            const DiskFaults faults(dir.path());
            faults.addTo(env);
            ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
            QProcess lodra;
            lodra.setProcessEnvironment(env);
            lodra.start(QStringLiteral(LODRA_BINARY), {QStringLiteral("-lodraDemoLive"), QStringLiteral("-lodraReportToasts")});
            ASSERT_TRUE(lodra.waitForStarted());
            ProcessStopper stop{lodra};
            QString output;
            auto told = [&](const QString& text) {
                return pumpFor([&] {
                    output += QString::fromUtf8(lodra.readAllStandardOutput());
                    return output.contains(QStringLiteral("toast: ") + text + u'\n');
                }, 60000);
            };
            QStringList windows;
            pumpFor([&] { return lodra.state() != QProcess::Running || (windows = lodraWindows()).size() == 1; }, 120000);
            ASSERT_EQ(windows.size(), 1) << "running: " << (lodra.state() == QProcess::Running);
            ASSERT_TRUE(pumpFor([&] { return fs::is_directory(data / "Records"); }, 60000));

            // Start: the session's journal cannot be made.
            faults.set({{data / "Sessions", c.error, "create"}});
            runProgram("xdotool", {"windowfocus", "--sync", windows.front()});
            runProgram("xdotool", {"key", "--clearmodifiers", "ctrl+r"});
            EXPECT_TRUE(told(t.sessionAtRisk(c.atStart))) << output.toStdString();
            // The disk takes it again: the journal is made, and told so.
            faults.set({});
            EXPECT_TRUE(told(t.toastSessionSafeAgain)) << output.toStdString();

            // The records folder refuses the record (its journal keeps it),
            // and the program is ended from outside while the session runs:
            // the quit stops it, its record is not written, and the desktop
            // is told why.
            faults.set({{data / "Records", c.error, "all"}});
            ASSERT_TRUE(pumpFor([&] { return journalHasText(data / "Sessions"); }, 90000)) << output.toStdString();
            QProcess quit;
            quit.setProcessEnvironment(env);
            quit.start(QStringLiteral(LODRA_BINARY), {QStringLiteral("-lodraQuit")});
            ASSERT_TRUE(quit.waitForFinished(30000));
            ASSERT_TRUE(pumpFor([&] { return lodra.state() == QProcess::NotRunning; }, 60000));
            output += QString::fromUtf8(lodra.readAllStandardOutput());
            ASSERT_EQ(notifications.service.calls.size(), 1u) << output.toStdString();
            const QVariantList& args = notifications.service.calls.front();
            ASSERT_EQ(args.size(), 8);
            EXPECT_EQ(args[4].toString(), t.unsavedAtQuit(0, 1, c.atQuit));
            // Nothing the user read holds the system's own words.
            for (const char* system : {"Input/output error", "Read-only file system", "Permission denied",
                                       "Disk quota exceeded", "No space left on device"})
                EXPECT_FALSE(output.contains(QString::fromLatin1(system))) << output.toStdString();
        }
    }
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
