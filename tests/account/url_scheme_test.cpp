// Registering the program as the handler of "lodra:" links, on files, and
// end to end: the desktop opens a lodra: link with a second launch, which
// hands it to the running instance (its window comes back).
#include "Lodra/account/url_scheme.h"
#include "Lodra/core/l10n.h"
#include "support/app_process.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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

constexpr uid_t nobody = 65534;

// A link at `at` to `target`, owned by `owner`.
void plantLink(const fs::path& target, const fs::path& at, uid_t owner)
{
    fs::create_symlink(target, at);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
    }
}

void makeFolder(const fs::path& folder, mode_t mode, uid_t owner = ::geteuid())
{
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    }
}

// Every entry below `folder` (links not followed) with what it holds: a
// file's mode and text, a link's target and owner, a folder's mode.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(it->path()).string();
        else if (S_ISREG(st.st_mode))
            what += " " + slurp(it->path());
        out[it->path().lexically_relative(folder).string()] = what;
    }
    return out;
}

// The homes of one case: XDG_DATA_HOME ("data", its "applications"
// folder the entry's), XDG_CONFIG_HOME ("config") and the user's own files
// ("private": a secret, and a folder holding an entry of the user's).
struct Homes {
    explicit Homes(const TempDir& dir)
        : data(dir / "data")
        , apps(dir / "data" / "applications")
        , config(dir / "config")
        , mine(dir / "private")
    {
        makeFolder(mine / "apps", 0700);
        EXPECT_EQ(::chmod(mine.c_str(), 0700), 0);
        std::ofstream(mine / "secret") << "the user's own\n";
        EXPECT_EQ(::chmod((mine / "secret").c_str(), 0600), 0);
        std::ofstream(mine / "apps" / "lodra.desktop") << "[Desktop Entry]\nExec=/home/u/mine %u\n";
        makeFolder(data, 0700);
        makeFolder(config, 0700);
    }
    [[nodiscard]] QString q(const fs::path& p) const { return QString::fromStdString(p.string()); }
    fs::path data, apps, config, mine;
};

} // namespace

// Homes another user could have planted files or links in: the entry, the
// default, or both are skipped and named; nothing of the user's changes, and
// nothing is written where another user's link leads.
TEST(UrlSchemeTest, NothingIsWrittenThroughAnotherUsersFolderOrLink)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const Homes&, const TempDir&)> plant;
        std::function<fs::path(const Homes&, const TempDir&)> refused; // what the result names
        bool entryWritten;
    };
    const auto none = [](const Homes&, const TempDir&) { return fs::path(); };
    const std::vector<Case> cases = {
        {"config home open to all, the list another user's link to the user's secret", true,
         [](const Homes& h, const TempDir&) {
             makeFolder(h.config, 0777);
             plantLink(h.mine / "secret", h.config / "mimeapps.list", nobody);
         },
         [](const Homes& h, const TempDir&) { return h.config; }, true},
        {"config home open to all, the list the user's own link", false,
         [](const Homes& h, const TempDir&) {
             makeFolder(h.config, 0777);
             plantLink(h.mine / "secret", h.config / "mimeapps.list", ::geteuid());
         },
         [](const Homes& h, const TempDir&) { return h.config; }, true},
        {"data home open to all, applications another user's link to the user's folder", true,
         [](const Homes& h, const TempDir&) {
             makeFolder(h.data, 0777);
             plantLink(h.mine / "apps", h.apps, nobody);
         },
         // The home others may replace is named, before what is in it.
         [](const Homes& h, const TempDir&) { return h.data; }, false},
        {"data home open to all, applications another user's with a link to the user's secret", true,
         [](const Homes& h, const TempDir&) {
             makeFolder(h.data, 0777);
             makeFolder(h.apps, 0755, nobody);
             plantLink(h.mine / "secret", h.apps / "lodra.desktop", nobody);
         },
         // The home others may replace is named, before what is in it.
         [](const Homes& h, const TempDir&) { return h.data; }, false},
        {"applications open to all with a link to the user's secret", false,
         [](const Homes& h, const TempDir&) {
             makeFolder(h.apps, 0777);
             plantLink(h.mine / "secret", h.apps / "lodra.desktop", ::geteuid());
         },
         [](const Homes& h, const TempDir&) { return h.apps; }, false},
        {"applications the user's, its group may write, the entry another user's link", true,
         [](const Homes& h, const TempDir&) {
             makeFolder(h.apps, 0770);
             plantLink(h.mine / "secret", h.apps / "lodra.desktop", nobody);
         },
         [](const Homes& h, const TempDir&) { return h.apps / "lodra.desktop"; }, false},
        {"applications the user's link to a folder open to all", false,
         [](const Homes& h, const TempDir& dir) {
             makeFolder(dir / "shared", 0777);
             plantLink(dir / "shared", h.apps, ::geteuid());
         },
         [](const Homes& h, const TempDir&) { return h.apps; }, false},
        {"the list the user's link into a folder open to all", false,
         [](const Homes& h, const TempDir& dir) {
             makeFolder(dir / "dotfiles", 0777);
             std::ofstream(dir / "dotfiles" / "mimeapps.list") << "[Default Applications]\n";
             plantLink(dir / "dotfiles" / "mimeapps.list", h.config / "mimeapps.list", ::geteuid());
         },
         [](const Homes&, const TempDir& dir) { return dir / "dotfiles"; }, true},
        {"the list another user's file in the user's config its group may write", true,
         [](const Homes& h, const TempDir&) {
             makeFolder(h.config, 0770);
             std::ofstream(h.config / "mimeapps.list") << "[Default Applications]\n";
             ASSERT_EQ(::chown((h.config / "mimeapps.list").c_str(), nobody, nobody), 0);
         },
         [](const Homes& h, const TempDir&) { return h.config / "mimeapps.list"; }, true},
        {"the user's own homes, private", false, [](const Homes&, const TempDir&) {}, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        TempDir dir;
        const Homes homes(dir);
        c.plant(homes, dir);
        const auto mineBefore = snapshot(homes.mine);
        const auto dataBefore = snapshot(homes.data);
        const auto configBefore = snapshot(homes.config);

        const auto result = registerUrlSchemeHandler("/usr/bin/lodra", homes.q(homes.apps), homes.q(homes.config));
        const fs::path refused = c.refused(homes, dir);
        EXPECT_EQ(result.refused.toStdString(), refused.string());
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.entryWritten, c.entryWritten);
        EXPECT_EQ(result.defaultWritten, refused.empty());

        EXPECT_EQ(snapshot(homes.mine), mineBefore);
        if (!result.entryWritten) {
            EXPECT_EQ(snapshot(homes.data), dataBefore);
        } else {
            EXPECT_NE(slurp(homes.apps / "lodra.desktop").find("\nExec=/usr/bin/lodra %u\n"), std::string::npos);
        }
        if (!result.defaultWritten) {
            EXPECT_EQ(snapshot(homes.config), configBefore);
        } else {
            EXPECT_EQ(slurp(homes.config / "mimeapps.list"), "[Default Applications]\nx-scheme-handler/lodra=lodra.desktop\n");
        }
    }
}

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
        // Whatever the umask: the user's, closed to other users' writes.
        for (const fs::path& folder : {prefix, prefix / "bin"}) {
            if (fs::exists(folder))
                fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                    | fs::perms::others_read | fs::perms::others_exec, fs::perm_options::replace);
        }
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

    // A launcher someone else could have put or changed there is not taken:
    // the entry would run their script as this user.
    struct Unsafe {
        const char* name;
        bool needsRoot;
        std::function<void(const fs::path& prefix)> spoil;
    };
    const std::vector<Unsafe> unsafe = {
        {"a bin every user may write in", false, [](const fs::path& p) { ::chmod((p / "bin").c_str(), 0777); }},
        {"a bin its group may write in", false, [](const fs::path& p) { ::chmod((p / "bin").c_str(), 0775); }},
        {"a prefix every user may write in", false, [](const fs::path& p) { ::chmod(p.c_str(), 0777); }},
        {"a launcher others may change", false, [](const fs::path& p) { ::chmod((p / "bin/lodra").c_str(), 0757); }},
        {"another user's script in a bin open to all", true,
         [](const fs::path& p) {
             ::chmod((p / "bin").c_str(), 01777);
             ASSERT_EQ(::chown((p / "bin/lodra").c_str(), nobody, nobody), 0);
         }},
        {"another user's script in the user's bin", true,
         [](const fs::path& p) { ASSERT_EQ(::chown((p / "bin/lodra").c_str(), nobody, nobody), 0); }},
        {"another user's bin", true, [](const fs::path& p) { ASSERT_EQ(::chown((p / "bin").c_str(), nobody, nobody), 0); }},
        {"another user's link in the launcher's place", true,
         [](const fs::path& p) {
             fs::rename(p / "bin/lodra", p / "bin/lodra.real");
             plantLink(p / "bin/lodra.real", p / "bin/lodra", nobody);
         }},
    };
    for (const Unsafe& c : unsafe) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const std::string name = "unsafe-" + std::to_string(&c - unsafe.data());
        const fs::path prefix = install(name, launcherText(dir / name), executable);
        ASSERT_EQ(schemeHandlerProgram(q(prefix / "opt/lodra/bin/lodra"), {}), q(prefix / "bin/lodra")) << "before";
        c.spoil(prefix);
        EXPECT_EQ(schemeHandlerProgram(q(prefix / "opt/lodra/bin/lodra"), {}), q(prefix / "opt/lodra/bin/lodra"));
    }
    // The user's own link to the package's launcher is taken.
    const fs::path linked = install("linked", launcherText(dir / "linked"), executable);
    fs::rename(linked / "bin/lodra", linked / "bin/lodra.real");
    fs::create_symlink("lodra.real", linked / "bin/lodra");
    EXPECT_EQ(schemeHandlerProgram(q(linked / "opt/lodra/bin/lodra"), {}), q(linked / "bin/lodra"));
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
    ASSERT_TRUE(pollFor([&] { return (shown = lodraWindows()).size() == 1; }, windowShowsMs)) << first.readAll().toStdString();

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
    EXPECT_TRUE(pollFor([&] { return lodraWindows().size() == 1; }, windowShowsMs)) << first.readAll().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A launch whose data home every user may write in, where "applications"
// leads (by the user's own link) to a folder open to all that holds a link
// to the user's secret: the secret stays as it was, and the user is told
// once, in the interface's language; the program runs on and quits cleanly.
TEST(UrlSchemeTest, ALaunchInAnOpenDataHomeWritesNoEntryAndSaysSoOnce)
{
    LODRA_REQUIRE(qEnvironmentVariableIsSet("DISPLAY"), "an X display (run under scripts/test-env.sh)");
    const QString binary = QStringLiteral(LODRA_BINARY);
    for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
        SCOPED_TRACE(language == UILanguage::en ? "in English" : "in Chinese");
        TempDir dir;
        QProcessEnvironment env = isolatedAppEnvironment(dir);
        std::ofstream(dir / "config" / "Lodra" / "settings.json")
            << R"({"lodra.diarization": false, "lodra.window.closeAction": "background", "lodra.language": ")"
            << (language == UILanguage::en ? "en" : "zh") << R"("})";
        const Homes homes(dir);
        makeFolder(homes.data, 0777);
        makeFolder(dir / "shared", 0777);
        plantLink(dir / "shared", homes.apps, ::geteuid());
        plantLink(homes.mine / "secret", dir / "shared" / "lodra.desktop", ::geteuid());
        const auto mineBefore = snapshot(homes.mine);
        const auto sharedBefore = snapshot(dir / "shared");

        ASSERT_TRUE(lodraWindows().isEmpty()) << "another Lodra window is already on this display";
        QProcess lodra;
        lodra.setProcessEnvironment(env);
        lodra.setProcessChannelMode(QProcess::MergedChannels);
        lodra.start(binary, {"-lodraSimulateDownloads", "-lodraReportToasts"});
        ASSERT_TRUE(lodra.waitForStarted());
        ProcessStopper stop{lodra};
        // The home others may replace is named, not the folder in it.
        const QString words = L10n::of(language).toastLinkHandlerSkipped(QString::fromStdString(homes.data.string()));
        QString output;
        auto toldTimes = [&] {
            lodra.waitForReadyRead(50);
            output += QString::fromUtf8(lodra.readAll());
            return static_cast<int>(output.count(QStringLiteral("toast: ") + words));
        };
        EXPECT_TRUE(pollFor([] { return lodraWindows().size() == 1; }, windowShowsMs)) << output.toStdString();
        ASSERT_TRUE(pollFor([&] { return toldTimes() > 0 || lodra.state() != QProcess::Running; }, 20000))
            << output.toStdString();

        QProcess quitter;
        quitter.setProcessEnvironment(env);
        quitter.start(binary, {"-lodraQuit"});
        ASSERT_TRUE(quitter.waitForFinished(15000));
        EXPECT_TRUE(lodra.waitForFinished(15000));
        EXPECT_EQ(lodra.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(lodra.exitCode(), 0);
        EXPECT_EQ(toldTimes(), 1) << output.toStdString();
        ASSERT_TRUE(pollFor([] { return lodraWindows().isEmpty(); }, 5000));

        EXPECT_EQ(snapshot(homes.mine), mineBefore);
        EXPECT_EQ(snapshot(dir / "shared"), sharedBefore);
        EXPECT_FALSE(fs::exists(homes.config / "mimeapps.list"));
        // Nor is the program's own data folder made in that home.
        EXPECT_FALSE(fs::exists(homes.data / "Lodra"));
    }
}
