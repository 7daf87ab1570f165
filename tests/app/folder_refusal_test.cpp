// A data folder Lodra does not use (another user's, open to every user's
// writes, a link in its place) and what the user is told about it, in both
// languages: the notice's cause, what it means and what fixes it (and the
// fix, followed, does fix it), the records screens' state while it lasts,
// and the toast of a save it refused (the session it says is kept is kept
// and comes back once the folder is fixed), and of a delete it refused.
// A folder its group may write in is used as any other.
#include "store_fixture.h"

#include "Lodra/core/background.h"
#include "Lodra/live/session_journal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <unistd.h>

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
        ASSERT_TRUE(runCommand(s.folderRefusalCommand())) << s.folderRefusalCommand().toStdString();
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
         // The folder put in place of the link.
         [&](AppStore&, const fs::path& d) {
             fs::remove(d / "Records");
             fs::rename(elsewhere, d / "Records");
         }},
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
                EXPECT_TRUE(s.folderRefusal().isEmpty());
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
            EXPECT_EQ(s.folderRefusal(), t.folderRefusedWhy(refused));
            EXPECT_TRUE(s.folderRefusal().contains(path));
            const QString effect = *c.refused == Role::sessions ? t.folderRefusedSessionsEffect
                : c.sessionKept                                   ? t.folderRefusedRecordsEffect
                                                                  : t.folderRefusedDataEffect;
            EXPECT_EQ(s.folderRefusalAdvice(), effect + QStringLiteral("\n\n") + t.folderRefusedFix(refused));
            EXPECT_EQ(s.folderRefusalCommand(),
                      c.why == Why::openToOthers ? QStringLiteral("chmod o-w '") + path + u'\'' : QString());
            if (c.why == Why::openToOthers) {
                s.copyFolderRefusalCommand();
                EXPECT_EQ(QGuiApplication::clipboard()->text(), s.folderRefusalCommand());
                WAIT_TRUE(toasts.contains(t.toastCommandCopied)) << "what was copied: the command";
            }

            // The screens: where the history shows, the folder that is not
            // used, not "no transcripts yet"; nothing read from it.
            EXPECT_EQ(s.records()->unusedFolderPath(), recordsUnused ? path : QString());
            EXPECT_EQ(listedTexts().contains(QStringLiteral("said before")), !recordsUnused);
            s.dismissFolderRefusal();
            EXPECT_TRUE(s.folderRefusal().isEmpty());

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
            // "How to fix it" on a screen shows the notice again.
            s.records()->explainUnusedFolder();
            EXPECT_EQ(s.folderRefusal(), t.folderRefusedWhy(refused));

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
        EXPECT_TRUE(s.folderRefusal().isEmpty());
        s.records()->explainUnusedFolder();
        EXPECT_EQ(s.folderRefusal(), t.folderRefusedWhy(link));
        EXPECT_TRUE(s.folderRefusalAdvice().contains(t.folderRefusedFix(link)));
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
