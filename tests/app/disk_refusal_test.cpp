// The real program, on a data disk that stops taking writes, in every form
// a disk does: no free block, no free inode, read-only, an I/O error and a
// spent quota (the last two, and a read-only disk under a file that is open,
// by a failure injected under the data folder). One launch per form; its
// steps are the moments a transcript meets the disk (the journal at Start,
// a write mid-session, the record at Stop; a dictation and a file job with
// it) and what the user does next (waits, frees the disk and waits, saves
// again, deletes, quits with Ctrl+Q, from another launch, or the program is
// killed), then a start on a healthy disk says what is kept.
//
// Each step checks that Stop ends within a bound, what the list and the page
// say (not saved, and whether it is kept), what a quit says, the toast, and
// what is on the disk after the restart: each kept transcript once, nothing
// of a deleted one.
//
// The program is driven through -lodraTestDriver (what its buttons do, and
// what it shows, a line each) and -lodraReportToasts; it hears speech on
// the harness's virtual microphone, recognised by System Speech.
#include "Lodra/core/l10n.h"
#include "support/app_process.h"
#include "support/disk_faults.h"
#include "support/full_disk.h"
#include "support/notification_service.h"
#include "support/qt_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

// The longest a Stop may take with the disk refusing everything: the last
// words of the recognizer, never the disk.
constexpr int stopBoundMs = 10000;
// A transcript waiting for the disk is saved this soon after the disk takes
// writes again, without the user doing anything.
constexpr int savedSoonMs = 10000;
// The slowest a step waits for the program (recognition of a short phrase on
// a loaded machine, a start).
constexpr int stepMs = 120000;

using lodra::test::pumpFor;

// The program under the driver: its lines as they come.
class Program {
public:
    Program(const QProcessEnvironment& env, const QStringList& extra = {})
    {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead, [this] { read(); });
        process_.start(QStringLiteral(LODRA_BINARY),
                       QStringList{QStringLiteral("-lodraTestDriver"), QStringLiteral("-lodraReportToasts")} + extra);
        process_.waitForStarted();
    }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    void send(const char* line)
    {
        process_.write(QByteArray(line) + '\n');
        process_.waitForBytesWritten();
    }
    // Waits for a line (from `from` on) that `match` takes; its index.
    std::optional<std::size_t> waitFor(const std::function<bool(const QString&)>& match, int timeoutMs = stepMs,
                                       std::size_t from = 0)
    {
        std::optional<std::size_t> found;
        pumpFor([&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (match(lines_[i]))
                    return (found = i).has_value();
            return process_.state() == QProcess::NotRunning;
        }, timeoutMs);
        return found;
    }
    std::optional<std::size_t> waitForLine(const QString& exact, int timeoutMs = stepMs, std::size_t from = 0)
    {
        return waitFor([&](const QString& l) { return l == exact; }, timeoutMs, from);
    }
    std::optional<std::size_t> waitForPrefix(const QString& prefix, int timeoutMs = stepMs, std::size_t from = 0)
    {
        return waitFor([&](const QString& l) { return l.startsWith(prefix); }, timeoutMs, from);
    }
    // The last line starting so, or "".
    QString last(const QString& prefix) const
    {
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (it->startsWith(prefix))
                return *it;
        return {};
    }
    bool anyFrom(std::size_t from, const QString& line) const
    {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i] == line)
                return true;
        return false;
    }
    [[nodiscard]] std::size_t mark() const { return lines_.size(); }
    bool ended(int timeoutMs)
    {
        return pumpFor([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    }
    void kill() { ::kill(static_cast<pid_t>(process_.processId()), SIGKILL); }
    std::string output() const
    {
        std::string out;
        for (const QString& l : lines_)
            out += l.toStdString() + "\n";
        return out;
    }
    QProcess& process() { return process_; }

private:
    void read()
    {
        buffer_ += QString::fromUtf8(process_.readAll());
        for (qsizetype end; (end = buffer_.indexOf(QLatin1Char('\n'))) >= 0;) {
            lines_.push_back(buffer_.left(end));
            buffer_.remove(0, end + 1);
        }
    }
    QProcess process_;
    QString buffer_;
    std::vector<QString> lines_;
};

// Plays `wav` into the virtual microphone (returns once it has played).
void speak(const fs::path& wav)
{
    runProgram("paplay", {"-d", "vmic_sink", QString::fromStdString(wav.string())}, QProcessEnvironment::systemEnvironment(),
               30000);
}

std::set<std::string> recordFiles(const fs::path& records)
{
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json")
            out.insert(it->path().filename().string());
    return out;
}

QString unsavedLine(int listed, int lost, int jobs)
{
    return QStringLiteral("unsaved: %1 lost %2 jobs %3").arg(listed).arg(lost).arg(jobs);
}

// How the data disk fails, and what the user does last in its launch.
enum class Form { noBlock, noInode, readOnly, ioError, quota };
enum class Ending { quitAnswered, freedThenQuit, quitFromOutside, killed, savedAgainThenQuitFromOutside };

struct Row {
    const char* name;
    Form form;
    Ending ending;
    // What the user is told the trouble is.
    nerova::DiskCause cause() const
    {
        switch (form) {
        case Form::noInode: return nerova::DiskCause::noFreeFiles;
        case Form::readOnly: return nerova::DiskCause::readOnly;
        case Form::ioError: return nerova::DiskCause::ioError;
        case Form::noBlock:
        case Form::quota: break;
        }
        return nerova::DiskCause::noSpace;
    }
};

// The data folder's disk (and, on a disk of its own, the records folder's,
// so that the record at Stop can fail alone), made to refuse writes in the
// row's form and to take them again.
class Disk {
public:
    Disk(Form form, const fs::path& home, DiskFaults& faults)
        : form_(form)
        , faults_(faults)
        , data_(home / "data" / "Lodra")
    {
        const bool real = form == Form::noBlock || form == Form::noInode || form == Form::readOnly;
        if (real) {
            const FullDisk::Shape shape{"24m", form == Form::noInode ? 200 : 0};
            dataDisk_.emplace(home / "data", shape);
            fs::create_directories(data_ / "Records");
            fs::permissions(data_, fs::perms::owner_all, fs::perm_options::replace);
            recordsDisk_.emplace(data_ / "Records", FullDisk::Shape{"4m", form == Form::noInode ? 50 : 0});
        }
    }
    [[nodiscard]] bool ready() const { return !dataDisk_ || (dataDisk_->mounted() && recordsDisk_->mounted()); }
    [[nodiscard]] const fs::path& data() const { return data_; }

    // Everything under the data folder refused (`records`: only the records
    // folder). `openFiles`: files are open for writing there (a read-only
    // remount is refused then: the failure is injected instead).
    void refuse(bool records, bool openFiles = false)
    {
        switch (form_) {
        case Form::noBlock:
            recordsDisk_->fill();
            if (!records)
                dataDisk_->fill();
            return;
        case Form::noInode:
            recordsDisk_->fillInodes();
            if (!records)
                dataDisk_->fillInodes();
            return;
        case Form::readOnly:
            ASSERT_TRUE(recordsDisk_->setReadOnly(true));
            if (!records && (openFiles || !dataDisk_->setReadOnly(true)))
                inject("EROFS", data_);
            return;
        case Form::ioError: inject("EIO", records ? data_ / "Records" : data_); return;
        case Form::quota: inject("EDQUOT", records ? data_ / "Records" : data_); return;
        }
    }
    void takeWrites()
    {
        faults_.set({});
        if (dataDisk_) {
            if (form_ == Form::readOnly) {
                dataDisk_->setReadOnly(false);
                recordsDisk_->setReadOnly(false);
            }
            dataDisk_->makeRoom();
            recordsDisk_->makeRoom();
        }
    }

private:
    void inject(const char* error, const fs::path& folder)
    {
        faults_.set({{folder, error, "create,write,flush,rename,mkdir"}});
    }
    Form form_;
    DiskFaults& faults_;
    fs::path data_;
    std::optional<FullDisk> dataDisk_;
    std::optional<FullDisk> recordsDisk_;
};

class DiskRefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
        LODRA_REQUIRE(qEnvironmentVariableIsSet("LODRA_TEST_PULSE"), "the harness's audio server");
        LODRA_REQUIRE(::geteuid() == 0, "root, to mount the small disks");
        phrase_ = scratch_ / "phrase.wav";
        runProgram("espeak-ng", {"-v", "en-us", "-w", QString::fromStdString(phrase_.string()),
                                 "turn on the kitchen light please"});
        LODRA_REQUIRE(fs::exists(phrase_), "espeak-ng");
    }
    TempDir scratch_;
    fs::path phrase_;
};

TEST_F(DiskRefusalTest, ATranscriptTheDiskDoesNotTakeIsListedToldAndWrittenOnceItCanBe)
{
    NotificationServiceOnBus notifications;
    ASSERT_TRUE(notifications.registered()) << "no session bus, or the notification name is taken";
    const L10n& en = L10n::en();
    const Row rows[] = {
        {"no free block", Form::noBlock, Ending::quitAnswered},
        {"no free inode", Form::noInode, Ending::freedThenQuit},
        {"read-only", Form::readOnly, Ending::quitFromOutside},
        {"an I/O error", Form::ioError, Ending::killed},
        {"a spent quota", Form::quota, Ending::savedAgainThenQuitFromOutside},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notifications.service.calls.clear();
        TempDir home;
        QProcessEnvironment env = isolatedAppEnvironment(home);
        // The harness's audio server, whose socket is in the runtime folder
        // the program no longer has.
        env.insert("PULSE_SERVER", QStringLiteral("unix:") + qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/native");
        std::ofstream(home / "config" / "Lodra" / "settings.json")
            << R"({"lodra.diarization": false, "lodra.saveAudio": true, "lodra.language": "en",)"
               R"( "lodra.onboarding.done": true, "lodra.liveModelID": "apple-speech",)"
               R"( "lodra.fileModelID": "apple-speech", "lodra.window.closeAction": "background"})";
        DiskFaults faults(home.path());
        faults.addTo(env);
        Disk disk(row.form, home.path(), faults);
        ASSERT_TRUE(disk.ready()) << "the small disks could not be mounted";
        const fs::path records = disk.data() / "Records";
        std::set<std::string> kept; // the records the restart must find, once each

        {
            Program lodra(env);
            ASSERT_TRUE(lodra.waitForLine(QStringLiteral("driver: ready"))) << lodra.output();
            ASSERT_TRUE(pumpFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << lodra.output();

            // A live session whose journal cannot be made at Start.
            {
                SCOPED_TRACE("the journal at Start");
                disk.refuse(false);
                lodra.send("record");
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: hearing")));
                speak(phrase_);
                ASSERT_TRUE(lodra.waitForPrefix(QStringLiteral("segments: "))) << lodra.output();
                const std::size_t from = lodra.mark();
                QElapsedTimer stop;
                stop.start();
                lodra.send("record");
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: idle"), stopBoundMs, from))
                    << "Stop waits for the disk\n" << lodra.output();
                ASSERT_TRUE(lodra.waitForLine(unsavedLine(1, 1, 0), stopBoundMs, from)) << lodra.output();
                std::printf("[ timing ] %s: stop to listed as not saved: %lld ms\n", row.name,
                            static_cast<long long>(stop.elapsed()));
                EXPECT_TRUE(lodra.waitForLine(QStringLiteral("page: unsaved 1 kept 0"), stepMs, from)) << lodra.output();
                EXPECT_TRUE(lodra.waitForLine(QStringLiteral("toast: ") + en.saveFailed(row.cause()) + en.saveFailedLost, stepMs, from))
                    << lodra.output();
                // It waits while the disk is bad, and a quit asks.
                QThread::msleep(3000);
                EXPECT_EQ(lodra.last(QStringLiteral("unsaved: ")), unsavedLine(1, 1, 0));
                const std::size_t asked = lodra.mark();
                runProgram("xdotool", {"windowfocus", "--sync", lodraWindows().value(0)});
                runProgram("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("question: ") + en.quitAskBody(1, row.cause()), stepMs, asked))
                    << "Ctrl+Q asks\n" << lodra.output();
                lodra.send("stay");
                // Save again while the disk still refuses: told, still listed.
                const std::size_t again = lodra.mark();
                lodra.send("save-again");
                EXPECT_TRUE(lodra.waitForPrefix(QStringLiteral("toast: ") + en.saveFailed(row.cause()), stepMs, again));
                EXPECT_EQ(lodra.last(QStringLiteral("unsaved: ")), unsavedLine(1, 1, 0));
                // The disk takes writes again: it is written soon, by itself.
                const std::size_t freed = lodra.mark();
                disk.takeWrites();
                EXPECT_TRUE(lodra.waitForLine(unsavedLine(0, 0, 0), savedSoonMs, freed)) << lodra.output();
                EXPECT_TRUE(lodra.waitForLine(QStringLiteral("toast: ") + en.toastSavedLate(1), stepMs, freed));
                kept = recordFiles(records);
                EXPECT_EQ(kept.size(), 1u);
            }

            // Again a session whose journal cannot be made at Start, deleted
            // while the disk still refuses it.
            {
                SCOPED_TRACE("the journal at Start, then deleted");
                disk.refuse(false);
                lodra.send("record");
                const std::size_t started = lodra.mark();
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: hearing"), stepMs, started)) << lodra.output();
                speak(phrase_);
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("segments: 1"), stepMs, started)) << lodra.output();
                const std::size_t from = lodra.mark();
                lodra.send("record");
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: idle"), stopBoundMs, from)) << lodra.output();
                ASSERT_TRUE(lodra.waitForLine(unsavedLine(1, 1, 0), stopBoundMs, from)) << lodra.output();
                const std::size_t deleted = lodra.mark();
                lodra.send("delete");
                ASSERT_TRUE(lodra.waitForLine(unsavedLine(0, 0, 0), stepMs, deleted)) << lodra.output();
                disk.takeWrites();
                QThread::msleep(4000);
                EXPECT_EQ(recordFiles(records), kept) << "a deleted transcript stays deleted";
                EXPECT_FALSE(lodra.anyFrom(deleted, QStringLiteral("toast: ") + en.toastSavedLate(1)));
                EXPECT_FALSE(lodra.anyFrom(deleted, QStringLiteral("toast: ") + en.toastSessionSafeAgain))
                    << "nothing of it is saved";
            }

            // A live session the disk stops taking mid-session, then deleted.
            {
                SCOPED_TRACE("mid-session, then deleted");
                lodra.send("record");
                const std::size_t started = lodra.mark();
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: hearing"), stepMs, started)) << lodra.output();
                speak(phrase_);
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("segments: 1"), stepMs, started)) << lodra.output();
                disk.refuse(false, true);
                speak(phrase_);
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("segments: 2"), stepMs, started)) << lodra.output();
                const std::size_t from = lodra.mark();
                lodra.send("record");
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: idle"), stopBoundMs, from))
                    << "Stop waits for the disk\n" << lodra.output();
                // Kept or not as the journal fared: on a full disk, its last
                // lines may still fit the block it had.
                ASSERT_TRUE(lodra.waitFor([](const QString& l) {
                    return l == unsavedLine(1, 1, 0) || l == unsavedLine(1, 0, 0);
                }, stopBoundMs, from)) << lodra.output();
                const std::size_t deleted = lodra.mark();
                lodra.send("delete");
                ASSERT_TRUE(lodra.waitForLine(unsavedLine(0, 0, 0), stepMs, deleted)) << lodra.output();
                disk.takeWrites();
                QThread::msleep(4000);
                EXPECT_EQ(recordFiles(records), kept) << "a deleted transcript stays deleted";
                EXPECT_FALSE(lodra.anyFrom(deleted, QStringLiteral("toast: ") + en.toastSavedLate(1)));
            }

            // The record at Stop, a dictation and a file job, with only the
            // records folder refusing: the session is kept by its journal,
            // the dictation and the job would be lost at quit.
            {
                SCOPED_TRACE("the record at Stop, a dictation, a file job");
                disk.refuse(true);
                lodra.send("record");
                const std::size_t started = lodra.mark();
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: hearing"), stepMs, started)) << lodra.output();
                speak(phrase_);
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("segments: 1"), stepMs, started)) << lodra.output();
                const std::size_t from = lodra.mark();
                lodra.send("record");
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("live: idle"), stopBoundMs, from)) << lodra.output();
                ASSERT_TRUE(lodra.waitForLine(unsavedLine(1, 0, 0), stopBoundMs, from)) << lodra.output();
                EXPECT_TRUE(lodra.waitForLine(QStringLiteral("toast: ") + en.saveFailed(row.cause()) + en.saveFailedKept, stepMs, from))
                    << lodra.output();

                const std::size_t dictated = lodra.mark();
                lodra.send("dictate");
                QThread::msleep(1500);
                speak(phrase_);
                QThread::msleep(2500);
                lodra.send("dictate");
                ASSERT_TRUE(lodra.waitForLine(unsavedLine(2, 1, 0), stepMs, dictated)) << lodra.output();

                const std::size_t filed = lodra.mark();
                lodra.send(("file " + phrase_.string()).c_str());
                ASSERT_TRUE(lodra.waitForLine(unsavedLine(2, 1, 1), stepMs, filed)) << lodra.output();
                EXPECT_TRUE(lodra.waitForPrefix(QStringLiteral("job: failed unsaved 1 "), stepMs, filed));
            }

            // What the user does last.
            switch (row.ending) {
            case Ending::quitAnswered: {
                const std::size_t asked = lodra.mark();
                lodra.send("quit");
                ASSERT_TRUE(lodra.waitForLine(QStringLiteral("question: ") + en.quitAskBody(2, row.cause()), stepMs, asked))
                    << lodra.output();
                lodra.send("quit-anyway");
                kept.insert("session");
                break;
            }
            case Ending::freedThenQuit: {
                const std::size_t freed = lodra.mark();
                disk.takeWrites();
                EXPECT_TRUE(lodra.waitForLine(unsavedLine(0, 0, 0), savedSoonMs, freed)) << lodra.output();
                EXPECT_TRUE(lodra.waitForPrefix(QStringLiteral("job: done"), savedSoonMs, freed)) << lodra.output();
                lodra.send("quit");
                kept = {"session", "dictation", "job", "first"};
                break;
            }
            case Ending::quitFromOutside:
            case Ending::savedAgainThenQuitFromOutside: {
                if (row.ending == Ending::savedAgainThenQuitFromOutside) {
                    disk.takeWrites();
                    const std::size_t again = lodra.mark();
                    lodra.send("save-again");
                    lodra.send("save-again-job");
                    EXPECT_TRUE(lodra.waitForLine(unsavedLine(0, 0, 0), stepMs, again)) << lodra.output();
                    kept = {"session", "dictation", "job", "first"};
                } else {
                    kept.insert("session");
                }
                QProcess quit;
                quit.setProcessEnvironment(env);
                quit.start(QStringLiteral(LODRA_BINARY), {QStringLiteral("-lodraQuit")});
                ASSERT_TRUE(quit.waitForFinished(60000));
                break;
            }
            case Ending::killed:
                lodra.kill();
                kept.insert("session");
                break;
            }
            ASSERT_TRUE(lodra.ended(60000)) << lodra.output();
            // Told as the program ends: what is lost that nobody was asked
            // about, and what waits for the next start.
            if (row.ending == Ending::quitFromOutside || row.ending == Ending::quitAnswered) {
                ASSERT_TRUE(pumpFor([&] { return !notifications.service.calls.empty(); }, 10000));
                EXPECT_EQ(notifications.service.calls.front().value(4).toString(),
                          row.ending == Ending::quitFromOutside ? en.unsavedAtQuit(2, 1, row.cause()) : en.unsavedAtQuit(0, 1, row.cause()));
            } else if (row.ending != Ending::killed) {
                EXPECT_TRUE(notifications.service.calls.empty()) << "nothing left to tell";
            }
        }

        // A start on a healthy disk: what was kept is there, once.
        disk.takeWrites();
        {
            Program next(env);
            ASSERT_TRUE(next.waitForLine(QStringLiteral("driver: ready"))) << next.output();
            EXPECT_TRUE(pumpFor([&] { return recordFiles(records).size() == kept.size(); }, stepMs))
                << recordFiles(records).size() << " records, expected " << kept.size() << "\n" << next.output();
            QThread::msleep(2000);
            EXPECT_EQ(recordFiles(records).size(), kept.size()) << next.output();
            next.send("quit");
            EXPECT_TRUE(next.ended(60000));
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
