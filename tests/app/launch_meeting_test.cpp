// A launch that meets another Lodra, in one process: the other Lodra is a
// SingleInstance of the test's (answering through this thread's event loop),
// or, for one that is stuck or does not listen, the locks alone and a socket
// that takes connections and never answers. Every way the two can meet ends
// in the request handed over, this launch running, or words; never in
// nothing.
#include "Lodra/app/instance_lock.h"
#include "Lodra/app/launch_meeting.h"
#include "Lodra/app/single_instance.h"
#include "Lodra/core/l10n.h"
#include "app/other_lodra.h"
#include "support/qt_wait.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;
using State = LaunchMeeting::State;

namespace {

struct Request {
    const char* name;
    QUrl url;
    bool quit;
};

const Request requests[] = {
    {"show the window", QUrl(), false},
    {"a sign-in callback", QUrl(QStringLiteral("lodra://apple-auth?code=a%20b&state=x")), false},
    {"quit", QUrl(), true},
};

// Tries the lock and the socket often; gives up after `patience` (a case
// that waits for something the test does takes the default minute).
LaunchMeeting::Options quick(std::chrono::milliseconds patience = std::chrono::seconds(60))
{
    LaunchMeeting::Options options;
    options.patience = patience;
    options.retry = std::chrono::milliseconds(20);
    options.busyAfter = std::chrono::milliseconds(200);
    return options;
}

// The words of a meeting that gave up: its title, and a message (in the log
// line too) that names the process it waited for.
void expectWords(const LaunchMeeting& meeting, qint64 pid)
{
    const QString process = QStringLiteral("process %1").arg(pid);
    EXPECT_TRUE(meeting.logLine().contains(process)) << meeting.logLine().toStdString();
    EXPECT_EQ(meeting.title(), L10n::en().launchNotOpenedTitle);
    EXPECT_TRUE(meeting.message().contains(process)) << meeting.message().toStdString();
    EXPECT_FALSE(meeting.message().contains(QStringLiteral(" 1 seconds"))) << meeting.message().toStdString();
    EXPECT_EQ(meeting.buttonText(), L10n::en().launchClose);
}

} // namespace

// Every way a launch can meet another Lodra of this user, for each kind of
// request: the request handed over, this launch running once the other has
// ended, or words naming the process it waited for.
TEST(LaunchMeetingTest, EveryMeetingEndsInTheRequestHandedOverThisLaunchRunningOrWords)
{
    struct Case {
        const char* name;
        // Sets up the other Lodra.
        std::function<void(const TempDir&, Other&)> arrange;
        // The state the launch waits in first; `reaching` when it ends at once.
        State waitsIn;
        // Done once the launch waits: the other's process ends (or nothing).
        bool otherEndsWhileWaiting;
        // How it ends, for a request for the window and for a request to quit.
        State endsWith;
        State quitEndsWith;
        // The runtime folder of the launch.
        const char* runtime = "run";
    };
    const auto runningLodra = [](const char* runtime) {
        return [runtime](const TempDir& dir, Other& other) {
            other.lodra = std::make_unique<SingleInstance>(runtimeIn(dir, runtime), dataIn(dir));
            ASSERT_TRUE(other.lodra->becomePrimary()) << other.lodra->error().toStdString();
        };
    };
    const auto quittingLodra = [](const char* runtime) {
        return [runtime](const TempDir& dir, Other& other) {
            other.lodra = std::make_unique<SingleInstance>(runtimeIn(dir, runtime), dataIn(dir));
            ASSERT_TRUE(other.lodra->becomePrimary()) << other.lodra->error().toStdString();
            other.lodra->stopAnswering();
        };
    };
    const std::vector<Case> cases = {
        {"the running Lodra answers", runningLodra("run"), State::reaching, false, State::handedOver, State::handedOver},
        {"the running Lodra of another session answers (through the data folder)", runningLodra("run-other"),
         State::reaching, false, State::handedOver, State::handedOver},
        {"the Lodra is quitting: waited for, then this launch runs", quittingLodra("run"), State::closing, true,
         State::primary, State::alreadyClosing},
        {"another session's Lodra is quitting: waited for, then this launch runs", quittingLodra("run-other"),
         State::closing, true, State::primary, State::alreadyClosing},
        {"the Lodra is quitting and never ends: words", quittingLodra("run"), State::closing, false, State::gaveUp,
         State::alreadyClosing},
        {"the Lodra took the request and is stuck: words",
         [](const TempDir& dir, Other& other) { other.silent = std::make_unique<SilentLodra>(dir, true); },
         State::busy, false, State::gaveUp, State::gaveUp},
        {"the stuck Lodra ends: this launch runs",
         [](const TempDir& dir, Other& other) { other.silent = std::make_unique<SilentLodra>(dir, true); },
         State::busy, true, State::primary, State::primary},
        {"the Lodra does not listen: words",
         [](const TempDir& dir, Other& other) { other.silent = std::make_unique<SilentLodra>(dir, false); },
         State::unheard, false, State::gaveUp, State::gaveUp},
        {"the runtime folder is open to everyone: words at once",
         [](const TempDir& dir, Other&) {
             fs::create_directories(dir.path() / "run" / "Lodra");
             fs::permissions(dir.path() / "run" / "Lodra", fs::perms::all, fs::perm_options::replace);
         },
         State::reaching, false, State::refused, State::refused},
    };
    for (const Case& c : cases) {
        for (const Request& request : requests) {
            SCOPED_TRACE(std::string(c.name) + ", request: " + request.name);
            TempDir dir;
            Other other;
            c.arrange(dir, other);
            std::unique_ptr<QSignalSpy> shows, urls, quits;
            if (other.lodra) {
                shows = std::make_unique<QSignalSpy>(other.lodra.get(), &SingleInstance::showRequested);
                urls = std::make_unique<QSignalSpy>(other.lodra.get(), &SingleInstance::urlReceived);
                quits = std::make_unique<QSignalSpy>(other.lodra.get(), &SingleInstance::quitRequested);
            }
            const qint64 pid = ::getpid(); // the other's lock files name this process

            SingleInstance launch(runtimeIn(dir, c.runtime), dataIn(dir));
            ASSERT_FALSE(launch.becomePrimary());
            const State endsWith = request.quit ? c.quitEndsWith : c.endsWith;
            LaunchMeeting meeting(launch, request.url, request.quit, UILanguage::en,
                                  quick(endsWith == State::gaveUp ? std::chrono::seconds(1) : std::chrono::seconds(60)));
            QSignalSpy finished(&meeting, &LaunchMeeting::finished);
            // Every state it passes through, with its words then.
            std::vector<std::pair<State, QString>> passed;
            QObject::connect(&meeting, &LaunchMeeting::changed, &meeting, [&] {
                passed.emplace_back(meeting.state(), meeting.waiting() ? meeting.message() : QString());
            });
            meeting.start();
            // A request to quit meets a quitting Lodra with nothing to wait for.
            const bool waits = c.waitsIn != State::reaching && !(request.quit && c.quitEndsWith == State::alreadyClosing);
            const auto waited = [&] {
                return std::find_if(passed.begin(), passed.end(), [&](const auto& p) { return p.first == c.waitsIn; })
                    != passed.end();
            };
            if (waits) {
                ASSERT_TRUE(waitUntil(waited, 10000)) << "never waited in " << static_cast<int>(c.waitsIn);
                const auto& seen = *std::find_if(passed.begin(), passed.end(), [&](const auto& p) { return p.first == c.waitsIn; });
                EXPECT_FALSE(seen.second.isEmpty()) << "the words while it waits";
                if (c.otherEndsWhileWaiting) {
                    ASSERT_TRUE(meeting.waiting());
                    EXPECT_EQ(meeting.buttonText(), L10n::en().launchStopWaiting);
                    other.end();
                }
            }
            ASSERT_TRUE(waitUntil([&] { return meeting.ended(); }, 20000));
            EXPECT_EQ(finished.count(), 1);
            EXPECT_EQ(meeting.state(), endsWith);
            switch (endsWith) {
            case State::handedOver:
                ASSERT_TRUE(other.lodra);
                ASSERT_TRUE(waitUntil([&] { return shows->count() + quits->count() > 0; }, 5000));
                EXPECT_EQ(quits->count(), request.quit ? 1 : 0);
                EXPECT_EQ(shows->count(), request.quit ? 0 : 1);
                ASSERT_EQ(urls->count(), request.url.isEmpty() ? 0 : 1);
                if (!request.url.isEmpty())
                    EXPECT_EQ(urls->at(0).at(0).toUrl(), request.url);
                EXPECT_TRUE(meeting.commandLineWords().isEmpty());
                break;
            case State::primary:
                // This launch holds the locks now, and the link it came with.
                EXPECT_TRUE(launch.becomePrimary());
                EXPECT_EQ(meeting.url(), request.url);
                EXPECT_TRUE(meeting.commandLineWords().isEmpty());
                break;
            case State::gaveUp:
                EXPECT_EQ(meeting.gaveUpWhile(), c.waitsIn);
                expectWords(meeting, pid);
                // The log names the lock it found held.
                EXPECT_TRUE(meeting.logLine().contains(QStringLiteral("instance.lock"))) << meeting.logLine().toStdString();
                EXPECT_EQ(meeting.commandLineWords(), meeting.logLine());
                break;
            case State::alreadyClosing:
                EXPECT_TRUE(meeting.commandLineWords().contains(QStringLiteral("process %1").arg(pid)))
                    << meeting.commandLineWords().toStdString();
                break;
            case State::refused:
                // The user reads why in words; the system's detail goes to
                // the log.
                EXPECT_EQ(meeting.message(), L10n::en().launchRuntimeFolder(
                                                 runtimeIn(dir, c.runtime),
                                                 {RuntimeFolderTrouble::Kind::openToOthers}));
                EXPECT_FALSE(meeting.message().contains(QStringLiteral("0777")));
                EXPECT_TRUE(meeting.logLine().contains(QStringLiteral("mode 0777"))) << meeting.logLine().toStdString();
                EXPECT_EQ(meeting.title(), L10n::en().launchCannotStartTitle);
                break;
            default: ADD_FAILURE() << "ends waiting";
            }
        }
    }
}

// A request that arrives in the turn of the event loop in which the running
// Lodra begins to quit is not answered: the launch sees the connection end,
// waits for that Lodra to end, and runs itself, so the request is not lost.
TEST(LaunchMeetingTest, ARequestTakenAsTheRunningLodraBeginsToQuitIsNotLost)
{
    for (const Request& request : requests) {
        if (request.quit)
            continue;
        SCOPED_TRACE(request.name);
        TempDir dir;
        auto other = std::make_unique<SingleInstance>(runtimeIn(dir), dataIn(dir));
        ASSERT_TRUE(other->becomePrimary());
        // What the program does once its event loop has ended.
        QObject::connect(other.get(), &SingleInstance::showRequested, other.get(), [&] { other->stopAnswering(); });
        SingleInstance launch(runtimeIn(dir), dataIn(dir));
        ASSERT_FALSE(launch.becomePrimary());
        LaunchMeeting meeting(launch, request.url, false, UILanguage::en, quick());
        meeting.start();
        ASSERT_TRUE(waitUntil([&] { return meeting.state() == State::closing; }, 5000))
            << static_cast<int>(meeting.state());
        other.reset();
        ASSERT_TRUE(waitUntil([&] { return meeting.ended(); }, 5000));
        EXPECT_EQ(meeting.state(), State::primary);
        EXPECT_EQ(meeting.url(), request.url);
    }
}

// The notice window: up while the launch waits, where its button stops the
// waiting (the launch then ends quietly), and with the words of a launch
// that opens no window until the user closes it.
TEST(LaunchMeetingTest, TheNoticeShowsWhileTheLaunchWaitsAndItsWordsWhenItEnds)
{
    // While waiting for a Lodra that is quitting: the notice comes up with
    // its words; its button stops the waiting.
    {
        TempDir dir;
        SingleInstance other(runtimeIn(dir), dataIn(dir));
        ASSERT_TRUE(other.becomePrimary());
        other.stopAnswering();
        SingleInstance launch(runtimeIn(dir), dataIn(dir));
        ASSERT_FALSE(launch.becomePrimary());
        QString seenTitle;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->objectName() != QStringLiteral("launchNotice") || !window->isVisible())
                    continue;
                seenTitle = window->title();
                QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("launchNoticeButton")), "action");
            }
        });
        look.start(20);
        const MeetingEnd end = meetRunningInstance(launch, QUrl(), false, std::chrono::milliseconds(50), quick());
        EXPECT_EQ(end.state, State::stopped);
        EXPECT_EQ(seenTitle, L10n::en().launchClosingTitle);
        EXPECT_TRUE(end.words.isEmpty());
    }
    // Ended in words (a runtime folder open to everyone): the notice says
    // them until the user closes it.
    {
        TempDir dir;
        fs::create_directories(dir.path() / "run" / "Lodra");
        fs::permissions(dir.path() / "run" / "Lodra", fs::perms::all, fs::perm_options::replace);
        SingleInstance launch(runtimeIn(dir), dataIn(dir));
        ASSERT_FALSE(launch.becomePrimary());
        QString seenTitle;
        QString seenMessage;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->objectName() != QStringLiteral("launchNotice") || !window->isVisible())
                    continue;
                seenTitle = window->title();
                if (QObject* message = window->findChild<QObject*>(QStringLiteral("launchNoticeMessage")))
                    seenMessage = message->property("text").toString();
                window->close();
            }
        });
        look.start(20);
        const MeetingEnd end = meetRunningInstance(launch, QUrl(), false, std::chrono::seconds(10), quick());
        EXPECT_EQ(end.state, State::refused);
        EXPECT_EQ(seenTitle, L10n::en().launchCannotStartTitle);
        EXPECT_TRUE(seenMessage.contains(QString::fromStdString((dir.path() / "run" / "Lodra").string())))
            << seenMessage.toStdString();
        EXPECT_FALSE(end.words.isEmpty());
    }
}

// The interface language of the notice comes from the settings file, read
// without waiting on what stands there.
TEST(LaunchMeetingTest, TheNoticeSpeaksTheStoredLanguage)
{
    TempDir dir;
    fs::create_directories(dir.path() / "config");
    fs::permissions(dir.path() / "config", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path file = dir.path() / "config" / "settings.json";
    struct Case {
        const char* name;
        std::function<void()> write;
        UILanguage language;
    };
    const Case cases[] = {
        {"Chinese", [&] { std::ofstream(file) << R"({"lodra.language": "zh"})"; }, UILanguage::zh},
        {"English", [&] { std::ofstream(file) << R"({"lodra.language": "en", "lodra.diarization": false})"; },
         UILanguage::en},
        {"a value of another kind", [&] { std::ofstream(file) << R"({"lodra.language": 1})"; }, UILanguage::en},
        {"not JSON", [&] { std::ofstream(file) << "{zh"; }, UILanguage::en},
        {"no file", [&] {}, UILanguage::en},
        // A FIFO nobody writes to: read without waiting.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, UILanguage::en},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        c.write();
        EXPECT_EQ(storedLanguage(QString::fromStdString(file.string())), c.language);
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)) || std::string(c.name) == "no file");
    }
}
