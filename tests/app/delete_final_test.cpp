// A delete is final, through the real program: a transcript deleted while
// its disk refused it (its journal not made yet, its journal's lines held
// back, its record not written, a dictation not written) or once saved
// leaves nothing behind. With the disk taking writes again and past several
// of its writers' retries, nothing of it is written, no toast says it was
// saved, and after a kill or a quit the next start finds nothing of it:
// no record, no journal, no recording.
//
// One launch per disk: writes refused by a fault library of the test's own
// (its rules changed between the steps), a disk without a free inode (in
// Chinese) and a read-only disk (tmpfs mounts of the test's own, as root). The program is
// driven through -lodraTestDriver (its commands on standard input, the same
// calls its buttons make; its status line on standard output), on the demo
// live engine.
#include "Lodra/core/l10n.h"
#include "support/app_process.h"
#include "support/disk_faults.h"
#include "support/full_disk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

// The files in `folder` (and its subfolders), as names; none when it is
// missing.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory())
            out.push_back(fs::relative(it->path(), folder).string());
    }
    return out;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names)
        out += n + " ";
    return out;
}

// The program, its output read as it comes, its standard input its
// commands.
class Lodra {
public:
    Lodra(const QProcessEnvironment& env, const QStringList& args)
    {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(LODRA_BINARY), args);
        process_.waitForStarted();
    }
    ~Lodra()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Lodra(const Lodra&) = delete;
    Lodra& operator=(const Lodra&) = delete;

    [[nodiscard]] bool running() { return process_.state() == QProcess::Running; }
    // Everything it said so far.
    const QString& output()
    {
        process_.waitForReadyRead(0);
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }
    // Commands are done in the order they are sent: a "status" sent after
    // one says how things stand once it was done.
    void send(const QString& command) { process_.write((command + '\n').toUtf8()); }
    // Waits for a line of output that `pred` takes, said after `from`
    // characters of it; the line.
    std::optional<QString> waitForLine(const std::function<bool(const QString&)>& pred, qsizetype from, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const QStringList lines = output().mid(from).split('\n');
            // The last piece may be a line not yet whole.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                if (pred(lines[i]))
                    return lines[i];
            if (timer.elapsed() > timeoutMs || !running())
                return std::nullopt;
            process_.waitForReadyRead(100);
        }
    }
    // Waits until the driver takes commands (the program has started).
    bool ready(int timeoutMs = 120000)
    {
        return waitForLine([](const QString& l) { return l == "driver: ready"; }, 0, timeoutMs).has_value();
    }
    // The program's state (the driver's status line) once `pred` takes it.
    struct Status {
        int records = -1, unsaved = -1, pending = -1, recovering = -1, entries = -1, heard = -1;
    };
    std::optional<Status> statusWhen(const std::function<bool(const Status&)>& pred, int timeoutMs = 60000)
    {
        static const QRegularExpression form(
            "^status: records (\\d+) unsaved (\\d+) pending (\\d+) recovering (\\d+) entries (\\d+) heard (\\d+)$");
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const qsizetype from = output().size();
            send("status");
            const auto line = waitForLine([](const QString& l) { return l.startsWith("status: "); }, from, 10000);
            if (!line)
                return std::nullopt;
            const auto m = form.match(*line);
            if (!m.hasMatch())
                return std::nullopt;
            const Status s{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                           m.captured(5).toInt(), m.captured(6).toInt()};
            if (pred(s))
                return s;
            if (timer.elapsed() > timeoutMs)
                return std::nullopt;
            process_.waitForReadyRead(200);
        }
    }
    void kill()
    {
        process_.kill();
        process_.waitForFinished();
    }
    bool waitForEnd(int timeoutMs) { return process_.waitForFinished(timeoutMs); }

private:
    QProcess process_;
    QString output_;
};

// Another launch with "-lodraQuit": its exit code.
int quitFromAnotherLaunch(const QProcessEnvironment& env)
{
    QProcess quit;
    quit.setProcessEnvironment(env);
    quit.start(QStringLiteral(LODRA_BINARY), {QStringLiteral("-lodraQuit")});
    if (!quit.waitForFinished(30000))
        return -1;
    return quit.exitCode();
}

// The toasts that would say a transcript was saved after all.
QStringList savedToasts(const L10n& t)
{
    QStringList out{t.toastSessionSafeAgain};
    for (qint64 n = 1; n <= 3; ++n) {
        out << t.toastSavedLate(n);
        for (qint64 late = 0; late <= n; ++late)
            out << t.toastRecovery({.recovered = n, .savedLater = late});
    }
    return out;
}

QStringList toastsIn(const QString& output)
{
    QStringList out;
    for (const QString& line : output.split('\n'))
        if (line.startsWith("toast: "))
            out << line.mid(7);
    return out;
}

// What a step makes before it is deleted.
enum class Writer { live, dictation };

// One step of a launch: the disk as `bad` makes it, a transcript made by
// `writer` and deleted, while `unsaved` says whether it is listed as not
// on disk.
struct Step {
    const char* moment;
    Writer writer;
    std::function<void()> bad; // the disk goes bad (nothing: it stays healthy)
    bool unsaved;
};

// How a launch ends once every step is done and the disk is good again.
enum class End { kill, quit };

} // namespace

TEST(DeleteFinal, NothingOfADeletedTranscriptComesBackWhateverTheDiskDidAndHoweverTheProgramEnded)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(::geteuid() == 0, "root (a file system of the test's own)");
    QElapsedTimer whole;
    whole.start();

    struct Launch {
        const char* disk;
        End end;
        const char* language;
    };
    for (const Launch launch : {Launch{"writes refused (injected)", End::kill, "en"},
                                Launch{"no free inode", End::quit, "zh"}, Launch{"read-only", End::kill, "en"}}) {
        SCOPED_TRACE(launch.disk);
        const QStringList saved = savedToasts(std::string(launch.language) == "zh" ? L10n::zh() : L10n::en());
        QElapsedTimer timer;
        timer.start();
        TempDir dir;
        QProcessEnvironment env = isolatedAppEnvironment(dir);
        std::ofstream(dir / "config" / "Lodra" / "settings.json")
            << R"({"lodra.diarization": false, "lodra.language": ")" << launch.language
            << R"(", "lodra.onboarding.done": true, "lodra.saveAudio": true, "lodra.window.closeAction": "background"})";
        DiskFaults faults(dir.path());
        faults.addTo(env);
        const fs::path data = dir / "data" / "Lodra";
        const fs::path sessions = data / "Sessions";
        const fs::path records = data / "Records";
        const std::string injected = launch.disk;
        // The data folder a disk of its own without inodes to spare; or the
        // records and the sessions folders each a disk of its own to mount
        // read-only (the program keeps its instance lock open for writing in
        // the data folder, and a disk with a file open for writing cannot
        // become read-only).
        std::optional<FullDisk> disk;
        std::vector<std::unique_ptr<FullDisk>> readOnly;
        if (injected == "no free inode") {
            disk.emplace(dir / "data", FullDisk::Shape{.size = "4m", .inodes = 64});
            ASSERT_TRUE(disk->mounted());
        } else if (injected == "read-only") {
            for (const fs::path& folder : {records, sessions}) {
                readOnly.push_back(std::make_unique<FullDisk>(folder, FullDisk::Shape{.size = "4m"}));
                ASSERT_TRUE(readOnly.back()->mounted());
            }
        }
        auto setReadOnly = [&](bool on) {
            for (const auto& d : readOnly)
                ASSERT_TRUE(d->setReadOnly(on));
        };

        std::vector<Step> steps;
        if (injected == "writes refused (injected)") {
            auto refuse = [&](std::vector<DiskFaults::Rule> rules) { return [&faults, rules] { faults.set(rules); }; };
            const DiskFaults::Rule recordRefused{records, "EIO", "create,write,rename"};
            steps = {
                {"the journal is not made yet", Writer::live,
                 refuse({{sessions, "EROFS", "create,mkdir"}, {records, "EROFS", "create,write,rename"}}), true},
                {"the journal's lines are held back", Writer::live, refuse({{sessions, "EIO", "write,flush"}, recordRefused}),
                 true},
                {"the record's write is refused at Stop", Writer::live, refuse({recordRefused}), true},
                {"a dictation not written", Writer::dictation, refuse({{records, "EDQUOT", "create,write"}}), true},
                {"a saved transcript", Writer::live, nullptr, false},
                {"a saved dictation", Writer::dictation, nullptr, false},
            };
        } else if (injected == "no free inode") {
            steps = {
                {"the journal and the record have no inode", Writer::live, [&] { disk->fillInodes(); }, true},
                {"a dictation has no inode", Writer::dictation, [&] { disk->fillInodes(); }, true},
            };
        } else {
            steps = {
                {"the journal and the record on a read-only disk", Writer::live, [&] { setReadOnly(true); }, true},
                {"a dictation on a read-only disk", Writer::dictation, [&] { setReadOnly(true); }, true},
            };
        }
        auto healthy = [&] {
            faults.set({});
            if (disk)
                disk->makeRoom();
            setReadOnly(false);
        };

        {
            Lodra lodra(env, {"-lodraDemoLive", "-lodraReportToasts", "-lodraTestDriver"});
            ASSERT_TRUE(lodra.ready()) << lodra.output().toStdString();
            ASSERT_TRUE(lodra.statusWhen([](const auto& s) { return s.recovering == 0; }, 120000)) << lodra.output().toStdString();
            ASSERT_TRUE(pollFor([&] { return fs::is_directory(records); }, 30000));

            for (const Step& step : steps) {
                SCOPED_TRACE(step.moment);
                if (step.bad)
                    step.bad();
                const QString start = step.writer == Writer::live ? "record" : "dictate";
                lodra.send(start);
                // Words heard (on the live page, or by the dictation), then Stop.
                const bool live = step.writer == Writer::live;
                ASSERT_TRUE(lodra.statusWhen([&](const auto& s) { return (live ? s.entries : s.heard) > 0; }))
                    << lodra.output().toStdString();
                lodra.send(start);
                const auto listed = lodra.statusWhen([&](const auto& s) {
                    return s.records == 1 && s.pending == 0 && (s.unsaved == 1) == step.unsaved;
                });
                ASSERT_TRUE(listed) << "the transcript is not listed as expected: " << lodra.output().toStdString();
                // Its files are gone by the time it leaves the list; only
                // then does the disk take writes again.
                lodra.send("delete");
                const auto gone = lodra.statusWhen([](const auto& s) {
                    return s.records == 0 && s.unsaved == 0 && s.pending == 0;
                });
                ASSERT_TRUE(gone) << lodra.output().toStdString();
                healthy();
            }

            // The disk takes every write again: past several of every
            // writer's retries (half a second each), nothing of them came.
            const qsizetype from = lodra.output().size();
            QThread::msleep(3000);
            EXPECT_TRUE(lodra.statusWhen([](const auto& s) { return s.records == 0 && s.pending == 0; }));
            EXPECT_EQ(filesIn(records), std::vector<std::string>{}) << joined(filesIn(records));
            EXPECT_EQ(filesIn(sessions), std::vector<std::string>{}) << joined(filesIn(sessions));
            for (const QString& toast : toastsIn(lodra.output().mid(from)))
                EXPECT_FALSE(saved.contains(toast)) << toast.toStdString();

            if (launch.end == End::kill) {
                lodra.kill();
            } else {
                ASSERT_EQ(quitFromAnotherLaunch(env), 0);
                ASSERT_TRUE(lodra.waitForEnd(60000));
            }
            for (const QString& toast : toastsIn(lodra.output()))
                EXPECT_FALSE(saved.contains(toast)) << toast.toStdString();
        }
        EXPECT_EQ(filesIn(records), std::vector<std::string>{}) << joined(filesIn(records));
        EXPECT_EQ(filesIn(sessions), std::vector<std::string>{}) << joined(filesIn(sessions));

        // The next start: nothing to recover, nothing listed, nothing said.
        {
            Lodra next(env, {"-lodraReportToasts", "-lodraTestDriver"});
            ASSERT_TRUE(next.ready()) << next.output().toStdString();
            EXPECT_TRUE(next.statusWhen([](const auto& s) { return s.recovering == 0 && s.pending == 0; }, 120000));
            const auto after = next.statusWhen([](const auto&) { return true; });
            ASSERT_TRUE(after);
            EXPECT_EQ(after->records, 0);
            for (const QString& toast : toastsIn(next.output()))
                EXPECT_FALSE(saved.contains(toast)) << toast.toStdString();
            ASSERT_EQ(quitFromAnotherLaunch(env), 0);
            EXPECT_TRUE(next.waitForEnd(60000));
        }
        EXPECT_EQ(filesIn(records), std::vector<std::string>{}) << joined(filesIn(records));
        EXPECT_EQ(filesIn(sessions), std::vector<std::string>{}) << joined(filesIn(sessions));
        std::printf("%s (%s): %zu steps, ended by %s, %lld ms\n", launch.disk, launch.language, steps.size(),
                    launch.end == End::kill ? "SIGKILL" : "-lodraQuit", static_cast<long long>(timer.elapsed()));
    }
    std::printf("the whole table: %lld ms\n", static_cast<long long>(whole.elapsed()));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
