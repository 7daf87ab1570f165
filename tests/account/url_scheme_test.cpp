// Registering the program as the handler of "lodra:" links, on files, and
// end to end: the desktop opens a lodra: link with a second launch, which
// hands it to the running instance (its window comes back).
#include "Lodra/account/url_scheme.h"
#include "support/app_process.h"

#include <QFile>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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

// A dotfile manager keeps both files as links into its own folder: they
// stay links, their targets are updated and keep their modes.
TEST(UrlSchemeTest, FilesKeptAsLinksStayLinksWithTheirModes)
{
    TempDir dir;
    const fs::path dotfiles = dir / "dotfiles";
    for (const char* folder : {"dotfiles", "config", "apps"})
        fs::create_directories(dir / folder);
    std::ofstream(dotfiles / "mimeapps.list") << "[Default Applications]\ntext/html=firefox.desktop\n";
    fs::permissions(dotfiles / "mimeapps.list", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::create_symlink("../dotfiles/mimeapps.list", dir / "config" / "mimeapps.list");
    std::ofstream(dotfiles / "lodra.desktop") << "[Desktop Entry]\nExec=/old/lodra %u\nIcon=/x/lodra.svg\n";
    const auto entryMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(dotfiles / "lodra.desktop", entryMode, fs::perm_options::replace);
    fs::create_symlink(dotfiles / "lodra.desktop", dir / "apps" / "lodra.desktop");

    const auto result = registerUrlSchemeHandler("/usr/bin/lodra", QString::fromStdString((dir / "apps").string()),
                                                 QString::fromStdString((dir / "config").string()));
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_TRUE(result.entryWritten && result.defaultWritten);

    EXPECT_EQ(fs::read_symlink(dir / "config" / "mimeapps.list"), fs::path("../dotfiles/mimeapps.list"));
    EXPECT_EQ(slurp(dotfiles / "mimeapps.list"),
              "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/lodra=lodra.desktop\n");
    EXPECT_EQ(fs::status(dotfiles / "mimeapps.list").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(fs::read_symlink(dir / "apps" / "lodra.desktop"), dotfiles / "lodra.desktop");
    EXPECT_NE(slurp(dotfiles / "lodra.desktop").find("\nExec=/usr/bin/lodra %u\n"), std::string::npos);
    EXPECT_NE(slurp(dotfiles / "lodra.desktop").find("\nIcon=/x/lodra.svg\n"), std::string::npos);
    EXPECT_EQ(fs::status(dotfiles / "lodra.desktop").permissions(), entryMode);
    // Nothing was left beside the links.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "config"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "apps"), fs::directory_iterator()), 1);
}

// Characters that would end the line or the argument are escaped as the
// desktop entry format says, and read back as the same program.
TEST(UrlSchemeTest, AProgramPathWithANewlineStaysOnItsLine)
{
    EXPECT_EQ(schemeHandlerExecLine("/opt/odd\nExec=evil/lodra"), QStringLiteral("Exec=\"/opt/odd\\nExec=evil/lodra\" %u"));
    EXPECT_EQ(schemeHandlerExecLine("/opt/a\tb\\c/lodra"), QStringLiteral("Exec=\"/opt/a\\tb\\\\\\\\c/lodra\" %u"));

    TempDir dir;
    const QString apps = QString::fromStdString((dir / "apps").string());
    const QString config = QString::fromStdString((dir / "config").string());
    const QString program = QStringLiteral("/opt/odd\nExec=evil/lodra");
    ASSERT_TRUE(registerUrlSchemeHandler(program, apps, config).error.isEmpty());
    const std::string entry = slurp(dir / "apps" / "lodra.desktop");
    EXPECT_NE(entry.find("\nExec=\"/opt/odd\\nExec=evil/lodra\" %u\n"), std::string::npos) << entry;
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 11) << entry;
    EXPECT_FALSE(registerUrlSchemeHandler(program, apps, config).entryWritten);
}

// What the entry starts: the installed package's launcher whenever there is
// one, however this copy was started (through the launcher, its own binary
// directly, the copy an update set aside); a build tree or a folder without
// the package's launcher beside it registers the program itself.
TEST(UrlSchemeTest, TheEntryNamesTheInstalledLauncherWheneverThereIsOne)
{
    TempDir dir;
    const auto q = [](const fs::path& p) { return QString::fromStdString(p.string()); };
    const auto writeExecutable = [](const fs::path& file, const std::string& text, fs::perms mode) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        fs::permissions(file, mode, fs::perm_options::replace);
    };
    const fs::perms executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
        | fs::perms::others_read | fs::perms::others_exec;
    const auto launcherText = [](const fs::path& prefix) {
        return "#!/bin/sh\nLODRA_LAUNCHER='" + (prefix / "bin/lodra").string() + "'\nexport LODRA_LAUNCHER\n"
            + "exec '" + (prefix / "opt/lodra/bin/lodra").string() + "' \"$@\"\n";
    };
    // <prefix>/opt/lodra/bin/lodra, and what stands at <prefix>/bin/lodra.
    const auto install = [&](const std::string& name, const std::string& atLauncher, fs::perms launcherMode) {
        const fs::path prefix = dir / name;
        writeExecutable(prefix / "opt/lodra/bin/lodra", "\x7f" "ELF", executable);
        if (!atLauncher.empty())
            writeExecutable(prefix / "bin/lodra", atLauncher, launcherMode);
        return prefix;
    };
    const fs::path installed = install("local", launcherText(dir / "local"), executable);
    const fs::path bare = install("bare", "", executable);
    const fs::path other = install("other", "#!/bin/sh\nexec /home/u/src/build/lodra \"$@\"\n", executable);
    const fs::path unrunnable = install("unrunnable", launcherText(dir / "unrunnable"),
                                        fs::perms::owner_read | fs::perms::owner_write);
    const fs::path build = dir / "src/build/Lodra/lodra";
    writeExecutable(build, "\x7f" "ELF", executable);
    fs::create_directories(installed / "opt/lodra.old/bin");
    fs::copy_file(installed / "opt/lodra/bin/lodra", installed / "opt/lodra.old/bin/lodra");

    const QString launcher = q(installed / "bin/lodra");
    struct Case {
        const char* name;
        fs::path program;
        QString launcherVariable; // LODRA_LAUNCHER
        QString expected;
    };
    const std::vector<Case> cases = {
        {"started through the launcher", installed / "opt/lodra/bin/lodra", launcher, launcher},
        {"its own binary started directly", installed / "opt/lodra/bin/lodra", {}, launcher},
        {"the copy an update set aside", installed / "opt/lodra.old/bin/lodra", {}, launcher},
        {"a build tree", build, {}, q(build)},
        {"a build tree started by a launcher", build, launcher, launcher},
        {"a launcher named that is not there", build, q(dir / "nowhere/lodra"), q(build)},
        {"installed without the launcher", bare / "opt/lodra/bin/lodra", {}, q(bare / "opt/lodra/bin/lodra")},
        {"another program in the launcher's place", other / "opt/lodra/bin/lodra", {}, q(other / "opt/lodra/bin/lodra")},
        {"a launcher that cannot run", unrunnable / "opt/lodra/bin/lodra", {}, q(unrunnable / "opt/lodra/bin/lodra")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(schemeHandlerProgram(q(c.program), c.launcherVariable), c.expected);
    }
}

TEST(UrlSchemeTest, ALodraLinkReachesTheRunningInstance)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    LODRA_REQUIRE(!runProgram("sh", {"-c", "command -v xdotool && command -v gio"}).isEmpty(), "xdotool and gio");
    const QString binary = QStringLiteral(LODRA_BINARY);
    TempDir dir;
    const QProcessEnvironment env = isolatedAppEnvironment(dir);
    rememberKeepRunning(dir);
    ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";

    QProcess first;
    ASSERT_TRUE(startProgram(first, binary, env));
    ProcessStopper stop{first};
    QStringList shown;
    ASSERT_TRUE(pollFor([&] { return (shown = lodraWindows()).size() == 1; }, 20000)) << first.readAll().toStdString();

    // The running program registered itself for lodra: links.
    const fs::path entry = dir / "data" / "applications" / "lodra.desktop";
    ASSERT_TRUE(pollFor([&] { return fs::exists(entry); }, 5000));
    EXPECT_NE(slurp(entry).find(schemeHandlerExecLine(binary).toStdString()), std::string::npos);

    // Hide the window, then let the desktop open a callback link: a second
    // launch hands it over and the first instance's window comes back.
    ASSERT_TRUE(closeLikeTheUser(shown.front()));
    ASSERT_TRUE(pollFor([&] { return lodraWindows().isEmpty(); }, 5000));
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.setProcessChannelMode(QProcess::MergedChannels);
    gio.start("gio", {"open", "lodra://apple-auth?state=x&sub=001"});
    ASSERT_TRUE(gio.waitForFinished(15000));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAll().toStdString();
    EXPECT_TRUE(pollFor([&] { return lodraWindows().size() == 1; }, 15000)) << first.readAll().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}
