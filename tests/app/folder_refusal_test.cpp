// A data folder Lodra does not use (another user's, open to every user's
// writes, a link in its place) and what the user is told about it, in both
// languages: the notice's cause, what it means and what fixes it (and the
// fix, followed, does fix it), the records screens' state while it lasts,
// and the toast of a save it refused (the session it says is kept is kept
// and comes back once the folder is fixed), and of a delete it refused.
// The settings folder and the homes the folders are made in, under the same
// rule: nothing of anyone's read or changed, the settings kept in memory,
// told once. A folder its group may write in is used as any other.
#include "store_fixture.h"
#include "support/tree_snapshot.h"

#include "Lodra/core/background.h"
#include "Lodra/live/session_journal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

using namespace lodra;
using namespace lodra::test;

namespace {

using Why = nerova::ForeignFolder::Why;
using Role = RefusedFolder::Role;

class FolderRefusalTest : public StoreTest {
protected:
    // Every toast shown, in order.
    QStringList toasts;

    AppStore& start(UILanguage language)
    {
        toastDurationMs = 60000;
        writeSettings(std::string(R"({"lodra.language": ")") + (language == UILanguage::zh ? "zh" : "en") + R"("})");
        AppStore& s = makeStore();
        toasts.clear();
        QObject::connect(s.toaster(), &Toaster::changed, s.toaster(), [this, t = s.toaster()] {
            if (t->visible())
                toasts.append(t->text());
        });
        return s;
    }

    // Ends the store and waits for what it left running.
    void stop()
    {
        WAIT_EQ(store->records()->pendingWrites(), 0);
        WAIT_TRUE(store->live()->pendingWork() == 0);
        store.reset();
        ASSERT_TRUE(waitForBackgroundWork(10000));
    }

    [[nodiscard]] QStringList listedTexts() const
    {
        QStringList out;
        for (const TranscriptRecord& r : store->records()->records())
            out.append(r.segments.isEmpty() ? QString() : r.segments.front().text);
        return out;
    }
};

// Runs a shell command line as the user would paste it; whether it worked.
bool runCommand(const QString& command)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    return shell.waitForFinished(10000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

} // namespace

TEST_F(FolderRefusalTest, EachCauseGetsItsOwnAdviceTheScreensSaySoAndTheSaveSaysWhatBecomesOfTheSession)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a folder to another user");
    const fs::path elsewhere = dir.path() / "elsewhere" / "Records";
    struct Case {
        const char* name;
        // Spoils the data folder (which holds a record, "said before").
        std::function<void(const fs::path& data)> spoil;
        std::optional<Role> refused; // nothing: the folder is used
        Why why = Why::notFolder;
        bool link = false;
        // What the toast of a live session's save adds: kept (its journal
        // is in a sessions folder in use) or lost at quit.
        bool sessionKept = false;
        // Does what the advice says, as the user would.
        std::function<void(AppStore& s, const fs::path& data)> fix;
    };
    const auto chownTo = [](const fs::path& p, uid_t uid) { ASSERT_EQ(::chown(p.c_str(), uid, uid), 0); };
    const auto runShownCommand = [](AppStore& s, const fs::path&) {
        ASSERT_TRUE(runCommand(s.folderNotice()->command())) << s.folderNotice()->command().toStdString();
    };
    const Case cases[] = {
        {"records folder of another user", [&](const fs::path& d) { chownTo(d / "Records", 65534); }, Role::records,
         Why::otherOwner, false, true,
         // Moved aside: Lodra makes a new one (the other user's records stay theirs).
         [](AppStore&, const fs::path& d) { fs::rename(d / "Records", d / "Records.aside"); }},
        {"records folder every user may write in",
         [](const fs::path& d) { ASSERT_EQ(::chmod((d / "Records").c_str(), 0777), 0); }, Role::records,
         Why::openToOthers, false, true, runShownCommand},
        {"records folder its group may write in",
         [](const fs::path& d) { ASSERT_EQ(::chmod((d / "Records").c_str(), 0770), 0); }, std::nullopt},
        {"records folder behind a link to the user's own",
         [&](const fs::path& d) {
             fs::create_directories(elsewhere.parent_path());
             fs::rename(d / "Records", elsewhere);
             fs::create_directory_symlink(elsewhere, d / "Records");
         },
         Role::records, Why::notFolder, true, true,
         // The folder put in place of the link, by the command shown.
         runShownCommand},
        {"data folder every user may write in",
         [](const fs::path& d) { ASSERT_EQ(::chmod(d.c_str(), 0777), 0); }, Role::data, Why::openToOthers, false,
         false, runShownCommand},
        {"sessions folder of another user", [&](const fs::path& d) { chownTo(d / "Sessions", 65534); },
         Role::sessions, Why::otherOwner, false, false,
         [](AppStore&, const fs::path& d) { fs::rename(d / "Sessions", d / "Sessions.aside"); }},
    };
    for (const Case& c : cases) {
        for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
            SCOPED_TRACE(std::string(c.name) + (language == UILanguage::zh ? " (zh)" : " (en)"));
            const L10n& t = L10n::of(language);
            fs::remove_all(dataRoot());
            fs::remove_all(elsewhere.parent_path());
            fs::create_directories(dataRoot() / "Sessions");
            TranscriptRecord earlier = record(QStringLiteral("earlier"), RecordOrigin::live, clock.addDays(-1));
            earlier.segments = {{QStringLiteral("00:00"), std::nullopt, QStringLiteral("said before")}};
            ASSERT_FALSE(RecordStore(dataRoot() / "Records", dataRoot()).save(earlier));
            c.spoil(dataRoot());

            AppStore& s = start(language);
            WAIT_TRUE(s.records()->loaded() && s.live()->pendingWork() == 0);
            const bool recordsUnused = c.refused == Role::records || c.refused == Role::data;
            if (!c.refused) {
                EXPECT_FALSE(s.refusedFolder());
                EXPECT_TRUE(s.folderNotice()->text().isEmpty());
                EXPECT_TRUE(s.records()->unusedFolderPath().isEmpty());
                EXPECT_EQ(listedTexts(), QStringList{"said before"});
                runSession(s, QStringLiteral("said now"));
                WAIT_EQ(s.records()->pendingWrites(), 0);
                EXPECT_TRUE(toasts.filter(t.toastSaveFailed).isEmpty()) << toasts.join('|').toStdString();
                EXPECT_EQ(RecordStore(dataRoot() / "Records").loadAll().size(), 2);
                stop();
                continue;
            }

            // The notice: the folder, why, what it means, what fixes it.
            ASSERT_TRUE(s.refusedFolder());
            const RefusedFolder& refused = *s.refusedFolder();
            EXPECT_EQ(refused.role, *c.refused);
            EXPECT_EQ(refused.why.why, c.why);
            EXPECT_EQ(refused.isLink(), c.link);
            if (c.link)
                EXPECT_EQ(refused.linkTarget, elsewhere);
            const QString path = QString::fromStdString(refused.path.string());
            EXPECT_EQ(s.folderNotice()->text(), t.folderRefusedWhy(refused));
            EXPECT_TRUE(s.folderNotice()->text().contains(path));
            const QString effect = *c.refused == Role::sessions ? t.folderRefusedSessionsEffect
                : c.sessionKept                                   ? t.folderRefusedRecordsEffect
                                                                  : t.folderRefusedDataEffect;
            EXPECT_EQ(s.folderNotice()->advice(), effect + QStringLiteral("\n\n") + t.folderRefusedFix(refused));
            const QString quotedPath = u'\'' + path + u'\'';
            EXPECT_EQ(s.folderNotice()->command(),
                      c.why == Why::openToOthers ? QStringLiteral("chmod o-w ") + quotedPath
                      : c.link ? QStringLiteral("rm ") + quotedPath + QStringLiteral(" && mv '")
                              + QString::fromStdString(elsewhere.string()) + QStringLiteral("' ") + quotedPath
                               : QString());
            if (!s.folderNotice()->command().isEmpty()) {
                s.folderNotice()->copyCommand();
                EXPECT_EQ(QGuiApplication::clipboard()->text(), s.folderNotice()->command());
                WAIT_TRUE(toasts.contains(t.toastCommandCopied)) << "what was copied: the command";
            }

            // The screens: where the history shows, the folder that is not
            // used, not "no transcripts yet"; nothing read from it.
            EXPECT_EQ(s.records()->unusedFolderPath(), recordsUnused ? path : QString());
            EXPECT_EQ(listedTexts().contains(QStringLiteral("said before")), !recordsUnused);
            s.folderNotice()->dismiss();
            EXPECT_TRUE(s.folderNotice()->text().isEmpty());

            // A live session's save: the refusal's words, and what becomes of it.
            const QUuid session = runSession(s, QStringLiteral("said now"));
            ASSERT_FALSE(session.isNull());
            WAIT_EQ(s.records()->pendingWrites(), 0);
            EXPECT_TRUE(s.records()->recordById(session)) << "listed for this run either way";
            if (recordsUnused) {
                const QString expected = t.toastSaveRefused(refused) + (c.sessionKept ? t.saveRefusedKept : t.saveRefusedLost);
                EXPECT_EQ(toasts.filter(expected).size(), 1) << toasts.join('|').toStdString();
            }
            EXPECT_TRUE(toasts.filter(t.toastSaveFailed).isEmpty()) << "not the disk's words";
            // "How to fix it" on a screen shows the notice again: where the
            // records show, or on the live page for the sessions folder.
            if (*c.refused == Role::sessions)
                s.live()->explainUnusedSessionsFolder();
            else
                s.records()->explainUnusedFolder();
            EXPECT_EQ(s.folderNotice()->text(), t.folderRefusedWhy(refused));

            // The advice, followed, fixes it; a session said to be kept comes back.
            c.fix(s, dataRoot());
            stop();
            AppStore& fixed = start(language);
            WAIT_TRUE(fixed.records()->loaded() && fixed.live()->pendingWork() == 0);
            EXPECT_FALSE(fixed.refusedFolder());
            EXPECT_TRUE(fixed.records()->unusedFolderPath().isEmpty());
            const QStringList listed = listedTexts();
            EXPECT_EQ(listed.contains(QStringLiteral("said before")), c.why != Why::otherOwner || !recordsUnused);
            EXPECT_EQ(listed.contains(QStringLiteral("said now")), c.sessionKept || !recordsUnused) << listed.join('|').toStdString();
            stop();
        }
    }
}

TEST_F(FolderRefusalTest, ARecordsFolderSwappedForALinkMidRunIsNamedByTheSaveNotTheDisk)
{
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    for (const UILanguage language : {UILanguage::en, UILanguage::zh}) {
        SCOPED_TRACE(language == UILanguage::zh ? "zh" : "en");
        const L10n& t = L10n::of(language);
        fs::remove_all(dataRoot());
        fs::remove_all(outside / "moved");
        AppStore& s = start(language);
        WAIT_TRUE(s.records()->loaded());
        runSession(s, QStringLiteral("saved"));
        WAIT_EQ(s.records()->pendingWrites(), 0);
        ASSERT_TRUE(s.records()->unusedFolderPath().isEmpty());

        // Moved away, a link in its place, while Lodra runs.
        const fs::path records = dataRoot() / "Records";
        fs::rename(records, outside / "moved");
        fs::create_directory_symlink(outside / "moved", records);
        const QUuid session = runSession(s, QStringLiteral("said after the swap"));
        WAIT_EQ(s.records()->pendingWrites(), 0);
        RefusedFolder link{Role::records, records, {Why::notFolder, 0}, outside / "moved"};
        EXPECT_EQ(toasts.filter(t.toastSaveRefused(link) + t.saveRefusedKept).size(), 1) << toasts.join('|').toStdString();
        EXPECT_TRUE(toasts.filter(t.toastSaveFailed).isEmpty());
        // The screens say so from now on; the notice waits to be asked for.
        EXPECT_EQ(s.records()->unusedFolderPath(), QString::fromStdString(records.string()));
        EXPECT_TRUE(s.folderNotice()->text().isEmpty());
        s.records()->explainUnusedFolder();
        EXPECT_EQ(s.folderNotice()->text(), t.folderRefusedWhy(link));
        EXPECT_TRUE(s.folderNotice()->advice().contains(t.folderRefusedFix(link)));
        // Nothing was written through the link; the session's journal stays.
        EXPECT_EQ(RecordStore(outside / "moved").loadAll().size(), 1);
        EXPECT_TRUE(fs::exists(sessionJournalPath(dataRoot() / "Sessions", session)));
        // A delete it refuses names the folder too, and the record stays,
        // listed and in its file.
        const QList<TranscriptRecord> listed = s.records()->records();
        const auto earlier
            = std::find_if(listed.begin(), listed.end(), [&](const TranscriptRecord& r) { return r.id != session; });
        ASSERT_NE(earlier, listed.end());
        const TranscriptRecord kept = *earlier;
        toasts.clear();
        s.records()->actions()->setPendingDelete(kept);
        s.records()->actions()->deleteRecord();
        WAIT_EQ(s.records()->pendingWrites(), 0);
        WAIT_EQ(toasts, QStringList{t.toastDeleteRefused(link)});
        EXPECT_TRUE(s.records()->recordById(kept.id));
        EXPECT_EQ(RecordStore(outside / "moved").loadAll().size(), 1);
        stop();
    }
}

namespace {


constexpr uid_t nobody = 65534;

// The contents of `owner`'s entries, whatever their names.
std::multiset<std::string> contentsOf(const std::map<std::string, std::string>& shot, uid_t owner)
{
    std::multiset<std::string> out;
    for (const auto& [path, what] : shot) {
        if (what.starts_with(std::to_string(owner) + " "))
            out.insert(what);
    }
    return out;
}

void giveAway(const fs::path& path)
{
    ASSERT_EQ(::lchown(path.c_str(), nobody, nobody), 0) << path;
}

// What another user keeps as their Lodra settings: their language, their
// first run done, their export folder, an update they skipped and who
// they signed in as.
const char* const theirSettings = R"({"lodra.language": "zh", "lodra.onboarding.done": true,
 "lodra.outputDir": "/home/other/exports", "lodra.update.skippedVersion": "0.3.0",
 "lodra.auth.user": {"email": "other@example.org"}})";

// The desktop notifications the quit posts.
class QuitNotices final : public DoneNotifier {
public:
    void post(const QString& title, const QString& body) override { posted.emplace_back(title, body); }
    std::vector<std::pair<QString, QString>> posted;
};

void writeFile(const fs::path& file, const std::string& text, mode_t mode)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

} // namespace

// The settings folder ($XDG_CONFIG_HOME/Lodra) goes through the rule of the
// program's folders, and so do the homes the folders are made in: in every
// shape of "not the user's", nothing of anyone's is read or changed by a
// start, a change and a quit (bytes, modes and names of every file there,
// before and after), the settings run on their defaults in memory (what
// this run sets is read back, and never written), and the user is told
// once, naming what is wrong (another user's link as theirs, not the folder
// it leads to). A folder the user's group may write in is used.
TEST_F(FolderRefusalTest, ASettingsFolderOrHomeThatIsNotTheUsersIsNeitherReadNorWrittenAndToldOnce)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, to give files to another user");
    using Shape = std::function<void(const fs::path& top)>;
    struct Case {
        const char* name;
        // Builds the homes under `top` (top/config and top/data are the
        // config and data homes; top/mine is a folder of the user's).
        Shape build;
        // What is watched (under top): the other user's, or what their link
        // leads to. Each stays as it was (the one of `movedAside`: what the
        // other user has there is there still, byte for byte, under another
        // name).
        std::vector<const char*> watched;
        // The notices, in the order shown: the path each names, under top,
        // and a part of its sentence.
        std::vector<std::pair<std::string, std::string>> told;
        // The settings are kept in their file (the folder is the user's).
        bool used = false;
        // The user's own settings file is there to read.
        bool ownSettings = false;
        // What stood at the file's name was moved aside in this watched
        // folder, never read: the settings start from their defaults and
        // are saved anew.
        const char* movedAside = nullptr;
    };
    const auto settingsFile = [](const fs::path& top) { return top / "config" / "Lodra" / "settings.json"; };
    const Case cases[] = {
        {"an open config home, another user's link Lodra to a folder of the user's with another program's settings",
         [](const fs::path& t) {
             ASSERT_EQ(::chmod((t / "config").c_str(), 0777), 0);
             writeFile(t / "mine" / "settings.json", R"({"theirApp": 1})", 0644);
             fs::create_directory_symlink(t / "mine", t / "config" / "Lodra");
             giveAway(t / "config" / "Lodra");
         },
         {"mine", "config"}, {{"config", "Every user can write in"}}},
        {"another user's link Lodra to a folder of the user's with another program's settings",
         [](const fs::path& t) {
             writeFile(t / "mine" / "settings.json", R"({"theirApp": 1})", 0644);
             fs::create_directory_symlink(t / "mine", t / "config" / "Lodra");
             giveAway(t / "config" / "Lodra");
         },
         {"mine", "config"}, {{"config/Lodra", "is a link that belongs to another user, nobody (uid 65534)"}}},
        {"another user's own Lodra folder",
         [](const fs::path& t) {
             writeFile(t / "config" / "Lodra" / "settings.json", theirSettings, 0644);
             giveAway(t / "config" / "Lodra" / "settings.json");
             giveAway(t / "config" / "Lodra");
         },
         {"config/Lodra"}, {{"config/Lodra", "belongs to another user, nobody (uid 65534)"}}},
        {"the user's link Lodra to another user's folder",
         [](const fs::path& t) {
             writeFile(t / "theirs" / "settings.json", theirSettings, 0644);
             giveAway(t / "theirs" / "settings.json");
             giveAway(t / "theirs");
             fs::create_directory_symlink(t / "theirs", t / "config" / "Lodra");
         },
         {"theirs"}, {{"config/Lodra", "leads to"}}},
        {"a config home of another user's",
         [](const fs::path& t) { giveAway(t / "config"); }, {"config"}, {{"config", "belongs to another user"}}},
        {"a config home that is another user's link to a folder of the user's",
         [](const fs::path& t) {
             fs::rename(t / "config", t / "mine");
             fs::create_directory_symlink(t / "mine", t / "config");
             giveAway(t / "config");
         },
         {"mine", "config"}, {{"config", "is a link that belongs to another user"}}},
        {"a config home that is the user's link to another user's folder",
         [](const fs::path& t) {
             fs::rename(t / "config", t / "theirs");
             fs::create_directory_symlink(t / "theirs", t / "config");
             giveAway(t / "theirs");
         },
         {"theirs"}, {{"config", "leads to"}}},
        {"a settings file of another user's in the user's own folder",
         [&](const fs::path& t) {
             writeFile(settingsFile(t), theirSettings, 0644);
             giveAway(settingsFile(t));
         },
         {"config/Lodra"}, {}, true, false, "config/Lodra"},
        {"a settings file that is another user's link to a file of the user's",
         [&](const fs::path& t) {
             writeFile(t / "mine" / "settings.json", R"({"theirApp": 1})", 0644);
             fs::create_directories(settingsFile(t).parent_path());
             fs::create_symlink(t / "mine" / "settings.json", settingsFile(t));
             giveAway(settingsFile(t));
         },
         {"mine", "config/Lodra"}, {}, true, false, "config/Lodra"},
        {"data and config homes both another user's: each told once, in turn",
         [](const fs::path& t) {
             giveAway(t / "config");
             giveAway(t / "data");
         },
         {"data", "config"}, {{"data", "belongs to another user"}, {"config", "belongs to another user"}}},
        {"a data home that is the user's link to another user's folder",
         [](const fs::path& t) {
             fs::rename(t / "data", t / "theirs");
             fs::create_directory_symlink(t / "theirs", t / "data");
             giveAway(t / "theirs");
         },
         {"theirs"}, {{"data", "leads to"}}, true},
        {"a settings folder its group may write in",
         [&](const fs::path& t) {
             writeFile(settingsFile(t), R"({"lodra.language": "zh"})", 0600);
             ASSERT_EQ(::chmod(settingsFile(t).parent_path().c_str(), 0770), 0);
         },
         {}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path top = dir.path() / "homes";
        fs::remove_all(top);
        for (const char* home : {"config", "data"}) {
            fs::create_directories(top / home);
            ASSERT_EQ(::chmod((top / home).c_str(), 0700), 0);
        }
        c.build(top);
        std::map<std::string, std::map<std::string, std::string>> before;
        for (const char* w : c.watched)
            before[w] = treeSnapshot(top / w);
        const QString settingsPath = QString::fromStdString(settingsFile(top).string());
        adjustOptions = [&](AppStoreOptions& o) {
            o.settings = std::make_shared<JsonFileSettings>(settingsPath);
            o.dataRoot = QString::fromStdString((top / "data" / "Lodra").string());
        };
        auto notifier = std::make_shared<QuitNotices>();
        adjustServices = [notifier](AppServices& s) { s.notifier = notifier; };
        toastDurationMs = 60000;
        toasts.clear();
        AppStore& s = makeStore();
        QStringList shown; // each notice as it came up
        const auto watchNotice = [&] {
            const QString text = s.folderNotice()->text();
            if (!text.isEmpty() && (shown.isEmpty() || shown.back() != text))
                shown.append(text);
        };
        watchNotice();
        QObject::connect(s.folderNotice(), &FolderNotice::changed, s.folderNotice(), watchNotice);
        QObject::connect(s.toaster(), &Toaster::changed, s.toaster(), [this, t = s.toaster()] {
            if (t->visible())
                toasts.append(t->text());
        });
        WAIT_TRUE(s.records()->loaded());

        if (c.ownSettings) {
            EXPECT_EQ(s.preferences()->language(), UILanguage::zh) << "the user's own settings are read";
        } else {
            // Nothing of another user's taken on: their language, their first
            // run, their export folder, their skipped update, their account.
            EXPECT_EQ(s.preferences()->language(), UILanguage::en);
            EXPECT_TRUE(s.preferences()->showOnboarding());
            EXPECT_FALSE(s.preferences()->outputDir().startsWith(QStringLiteral("/home/other")));
            EXPECT_TRUE(s.settings().get(settingKeys::updateSkippedVersion).isEmpty());
            EXPECT_FALSE(s.account()->currentUser());
        }
        // Told once each, in turn, naming what is wrong.
        for (const auto& [where, words] : c.told) {
            ASSERT_FALSE(s.folderNotice()->text().isEmpty()) << "not told: " << where;
            const QString path = QString::fromStdString((top / where).string());
            EXPECT_TRUE(s.folderNotice()->text().startsWith(path + u' ') || s.folderNotice()->text().contains(u' ' + path))
                << s.folderNotice()->text().toStdString();
            EXPECT_TRUE(s.folderNotice()->text().contains(QString::fromUtf8(words))) << s.folderNotice()->text().toStdString();
            s.folderNotice()->dismiss();
        }
        EXPECT_TRUE(s.folderNotice()->text().isEmpty());

        // This run's changes: read back, never written where they may not
        // be, and not told again (nor as a full disk).
        s.preferences()->setLanguage(UILanguage::zh);
        s.preferences()->setSaveAudio(false);
        EXPECT_EQ(s.preferences()->language(), UILanguage::zh);
        EXPECT_FALSE(s.preferences()->saveAudio());
        EXPECT_EQ(s.settleSettingsBeforeQuit(std::chrono::milliseconds(2000)), c.used);
        stop();
        EXPECT_EQ(shown.size(), static_cast<qsizetype>(c.told.size())) << shown.join('|').toStdString();
        EXPECT_TRUE(toasts.filter(L10n::en().toastSettingsNotSaved).isEmpty()) << toasts.join('|').toStdString();
        EXPECT_TRUE(notifier->posted.empty()) << "the quit says nothing more";

        if (c.used)
            EXPECT_EQ(JsonFileSettings(settingsPath).boolValue(QStringLiteral("lodra.saveAudio")), false);
        for (const char* w : c.watched) {
            SCOPED_TRACE(w);
            const auto after = treeSnapshot(top / w);
            if (!c.movedAside || std::string_view(w) != c.movedAside) {
                EXPECT_EQ(after, before[w]);
                continue;
            }
            // What is the other user's, byte for byte.
            const auto had = contentsOf(before[w], nobody);
            const auto has = contentsOf(after, nobody);
            EXPECT_FALSE(had.empty());
            EXPECT_EQ(has, had) << "kept byte for byte";
        }
    }
}

// A settings folder swapped for another user's link while Lodra runs: the
// next change is kept in memory and nothing goes through the link, the
// user is told once, later changes are kept in memory too, and the quit
// writes nothing and says nothing more.
TEST_F(FolderRefusalTest, ASettingsFolderSwappedForAnotherUsersLinkWhileRunningKeepsTheRunsSettingsInMemory)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, to give a link to another user");
    const fs::path config = dir.path() / "homes" / "config";
    const fs::path folder = config / "Lodra";
    writeFile(folder / "settings.json", R"({"lodra.language": "zh"})", 0600);
    ASSERT_EQ(::chmod(config.c_str(), 0700), 0);
    const QString settingsPath = QString::fromStdString((folder / "settings.json").string());
    adjustOptions = [&](AppStoreOptions& o) { o.settings = std::make_shared<JsonFileSettings>(settingsPath); };
    auto notifier = std::make_shared<QuitNotices>();
    adjustServices = [notifier](AppServices& s) { s.notifier = notifier; };
    toasts.clear();
    AppStore& s = makeStore();
    QObject::connect(s.toaster(), &Toaster::changed, s.toaster(), [this, t = s.toaster()] {
        if (t->visible())
            toasts.append(t->text());
    });
    int told = 0;
    QObject::connect(s.folderNotice(), &FolderNotice::changed, s.folderNotice(), [&] {
        if (!s.folderNotice()->text().isEmpty())
            ++told;
    });
    EXPECT_EQ(s.preferences()->language(), UILanguage::zh);
    EXPECT_TRUE(s.folderNotice()->text().isEmpty());

    // Moved away, another user's link to it in its place.
    fs::rename(folder, config / "moved");
    fs::create_directory_symlink(config / "moved", folder);
    giveAway(folder);
    const auto before = treeSnapshot(config / "moved");

    s.preferences()->setSaveAudio(false);
    EXPECT_FALSE(s.preferences()->saveAudio());
    ASSERT_EQ(told, 1);
    // The link named as the other user's, in the interface's language.
    const auto refused = s.settings().refusedFolder();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->path, folder);
    EXPECT_TRUE(refused->why.link);
    EXPECT_EQ(s.folderNotice()->text(), QString::fromStdString(folder.string()) + QStringLiteral(" 是另一个用户 nobody（uid 65534）的链接。"));
    EXPECT_TRUE(s.folderNotice()->advice().startsWith(L10n::zh().folderRefusedSettingsEffect));
    s.folderNotice()->dismiss();
    s.preferences()->setLanguage(UILanguage::en);
    EXPECT_EQ(s.preferences()->language(), UILanguage::en);
    EXPECT_FALSE(s.preferences()->saveAudio());
    EXPECT_EQ(told, 1) << "told once";
    EXPECT_FALSE(s.settleSettingsBeforeQuit(std::chrono::milliseconds(2000)));
    stop();
    EXPECT_TRUE(notifier->posted.empty());
    EXPECT_TRUE(toasts.filter(L10n::zh().toastSettingsNotSaved).isEmpty()) << toasts.join('|').toStdString();
    EXPECT_EQ(treeSnapshot(config / "moved"), before);
}
