// The real program started, and ended with -lodraQuit, where the folders it
// keeps its settings and data in are not the user's alone: through another
// user's link, another user's own folder, a config or data home of another
// user's. Nothing of anyone's there changes (every file's bytes and mode,
// every name), the user is told once, and what is told (and logged) names
// what is wrong: another user's link as theirs, not the folder it leads to.
#include "support/app_process.h"
#include "support/tree_snapshot.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;


void giveAway(const fs::path& path)
{
    ASSERT_EQ(::lchown(path.c_str(), nobody, nobody), 0) << path;
}

void writeFile(const fs::path& file, const std::string& text, mode_t mode)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

// The lines of `output` that begin with `prefix`, without it.
QStringList linesAfter(const QString& output, const QString& prefix)
{
    QStringList out;
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(prefix))
            out.append(line.mid(prefix.size()));
    return out;
}

} // namespace

TEST(ForeignHomesLaunch, AStartAndAQuitChangeNothingOfAnotherUsersAndTellOnceWhatIsWrong)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(::geteuid() == 0, "root, to give files to another user");
    const QString binary = QStringLiteral(LODRA_BINARY);
    struct Case {
        const char* name;
        std::function<void(const fs::path& top)> build; // top/config, top/data: the homes
        std::vector<const char*> watched;                // stays as it was (under top)
        const char* told;                                // what the notice names as wrong (under top)
        const char* words;                               // and says of it
        const char* notNamed = nullptr;                  // never said to be another user's
    };
    const Case cases[] = {
        {"an open config home, another user's link Lodra to a folder of the user's with another program's settings",
         [](const fs::path& t) {
             ASSERT_EQ(::chmod((t / "config").c_str(), 0777), 0);
             writeFile(t / "mine" / "settings.json", R"({"theirApp": 1})", 0644);
             fs::create_directory_symlink(t / "mine", t / "config" / "Lodra");
             giveAway(t / "config" / "Lodra");
         },
         {"mine", "config"}, "config", "Every user can write in"},
        {"another user's link Lodra to a folder of the user's",
         [](const fs::path& t) {
             writeFile(t / "mine" / "settings.json", R"({"theirApp": 1})", 0644);
             fs::create_directory_symlink(t / "mine", t / "config" / "Lodra");
             giveAway(t / "config" / "Lodra");
         },
         {"mine", "config/Lodra"}, "config/Lodra", "is a link that belongs to another user, nobody (uid 65534)", "mine"},
        {"another user's own Lodra folder with their settings",
         [](const fs::path& t) {
             writeFile(t / "config" / "Lodra" / "settings.json",
                       R"({"lodra.language": "zh", "lodra.onboarding.done": true, "lodra.update.skippedVersion": "0.3.0"})",
                       0644);
             giveAway(t / "config" / "Lodra" / "settings.json");
             giveAway(t / "config" / "Lodra");
         },
         {"config/Lodra"}, "config/Lodra", "belongs to another user, nobody (uid 65534)"},
        {"a config home of another user's",
         [](const fs::path& t) { giveAway(t / "config"); }, {"config"}, "config", "belongs to another user, nobody"},
        {"a data home that is the user's link to another user's folder",
         [](const fs::path& t) {
             fs::remove_all(t / "data");
             fs::create_directories(t / "theirs");
             giveAway(t / "theirs");
             fs::create_directory_symlink(t / "theirs", t / "data");
         },
         {"theirs"}, "data", "leads to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
        TempDir dir;
        const fs::path top = dir.path();
        for (const char* home : {"config", "data", "run", "home"}) {
            fs::create_directories(top / home);
            ASSERT_EQ(::chmod((top / home).c_str(), 0700), 0);
        }
        c.build(top);
        std::map<std::string, std::map<std::string, std::string>> before;
        for (const char* w : c.watched)
            before[w] = treeSnapshot(top / w);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((top / "config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((top / "data").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((top / "run").string()));
        env.insert("HOME", QString::fromStdString((top / "home").string()));
        env.insert("QT_QPA_PLATFORM", "xcb");

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(binary, {"-lodraSimulateDownloads", "-lodraReportToasts"});
        ASSERT_TRUE(app.waitForStarted());
        ProcessStopper stop{app};
        // Told as the window shows: the line the program prints then.
        QString output;
        const QDeadlineTimer deadline(60'000);
        while (linesAfter(output, QStringLiteral("notice: ")).isEmpty() && app.state() == QProcess::Running
               && !deadline.hasExpired()) {
            app.waitForReadyRead(1000);
            output += QString::fromUtf8(app.readAll());
        }
        ASSERT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << output.toStdString();
        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(binary, {"-lodraQuit"});
        ASSERT_TRUE(quitter.waitForFinished(30000));
        EXPECT_EQ(quitter.exitCode(), 0);
        ASSERT_TRUE(app.waitForFinished(30000));
        output += QString::fromUtf8(app.readAll());

        const QString wrong = QString::fromStdString((top / c.told).string());
        const QStringList notices = linesAfter(output, QStringLiteral("notice: "));
        ASSERT_EQ(notices.filter(wrong + u' ').size() + notices.filter(u' ' + wrong + u'.').size(), 1)
            << "told once: " << output.toStdString();
        EXPECT_TRUE(notices.join(u'\n').contains(QString::fromUtf8(c.words))) << notices.join(u'\n').toStdString();
        if (c.notNamed) {
            const QString theirs = QString::fromStdString((top / c.notNamed).string());
            EXPECT_FALSE(output.contains(theirs + QStringLiteral(" belongs"))) << output.toStdString();
        }
        for (const char* w : c.watched)
            EXPECT_EQ(treeSnapshot(top / w), before[w]) << w << "\n" << output.toStdString();
    }
}

// A settings folder Lodra does not use (in a config home every user may
// write in) says
// nothing of the user's language, whatever file stands there: the notice
// and the window speak the system's language (the messages' locale).
TEST(ForeignHomesLaunch, WithItsSettingsUnreadLodraSpeaksTheSystemsLanguage)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    const QString binary = QStringLiteral(LODRA_BINARY);
    struct Case {
        const char* name;
        const char* lang;     // LANG
        const char* language; // LANGUAGE, when set
        const char* planted;  // the stored language in the file that is not read
        bool chinese;
    };
    const Case cases[] = {
        {"a Chinese system", "zh_CN.UTF-8", nullptr, "en", true},
        {"a Chinese system whose messages are English first", "zh_CN.UTF-8", "en_US:zh_CN", "zh", false},
        {"an English system", "en_US.UTF-8", nullptr, "zh", false},
    };
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
        TempDir dir;
        QProcessEnvironment env = isolatedAppEnvironment(dir);
        const fs::path folder = dir.path() / "config" / "Lodra";
        std::ofstream(folder / "settings.json") << R"({"lodra.diarization": false, "lodra.language": ")" << c.planted << R"("})";
        ASSERT_EQ(::chmod(folder.parent_path().c_str(), 0777), 0);
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert("LANG", QString::fromLatin1(c.lang));
        if (c.language)
            env.insert("LANGUAGE", QString::fromLatin1(c.language));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(binary, {"-lodraSimulateDownloads", "-lodraReportToasts"});
        ASSERT_TRUE(app.waitForStarted());
        ProcessStopper stop{app};
        QString output;
        const QDeadlineTimer deadline(60'000);
        while (linesAfter(output, QStringLiteral("notice: ")).isEmpty() && app.state() == QProcess::Running
               && !deadline.hasExpired()) {
            app.waitForReadyRead(1000);
            output += QString::fromUtf8(app.readAll());
        }
        const QStringList notices = linesAfter(output, QStringLiteral("notice: "));
        ASSERT_EQ(notices.size(), 1) << output.toStdString();
        EXPECT_TRUE(notices.front().contains(QString::fromStdString(folder.parent_path().string())))
            << notices.front().toStdString();
        EXPECT_EQ(notices.front().contains(han), c.chinese) << notices.front().toStdString();
        ASSERT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << output.toStdString();
        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(binary, {"-lodraQuit"});
        ASSERT_TRUE(quitter.waitForFinished(30000));
        ASSERT_TRUE(app.waitForFinished(30000));
    }
}
