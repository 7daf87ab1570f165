#include "Lodra/core/l10n.h"

#include <gtest/gtest.h>

#include <set>

using namespace lodra;

TEST(L10nTest, EveryTextIsFilledInBothLanguagesAndNoneFallsBack)
{
    std::vector<std::pair<std::string, QString>> zh, en;
    L10n::zh().forEachText([&](const char* name, const QString& text) { zh.emplace_back(name, text); });
    L10n::en().forEachText([&](const char* name, const QString& text) { en.emplace_back(name, text); });
    // 212 fields of the table, plus the export-failed toast, the four texts
    // of a failed model trial, two sign-in texts, two of the file queue, the
    // speaker-separation download toast, the queue's "remove" tooltip, the
    // three texts of a disk taking writes again, models on trial and unsaved settings, the
    // two of a settings change lost at quit, the three of a part of the
    // program that cannot be used, and the nine of a data folder that is not
    // used (the notice, what it means by folder, its buttons, the sidebar's
    // line and what becomes of a refused save), the toast of a copied
    // command, the line of a recovery under way, what a settings folder
    // that is not used means, the eight of a launch that meets another
    // Lodra (its notice, titles and buttons, and the five titles and body
    // of each state it ends in), the live card's line while the engines
    // cannot be loaded, the toast of a model whose
    // trial ran out of time, and the eight of a transcript that is not on
    // disk (what a failed save says, its tag and its page's two notes, the
    // quit question's title and buttons); 61 are formatters (the words of
    // a disk that did not take a write among them).
    EXPECT_EQ(zh.size(), static_cast<size_t>(L10n::fieldCount - 61));
    ASSERT_EQ(zh.size(), en.size());
    std::set<std::string> names;
    for (size_t i = 0; i < zh.size(); ++i) {
        EXPECT_EQ(zh[i].first, en[i].first);
        EXPECT_TRUE(names.insert(zh[i].first).second) << "duplicate field " << zh[i].first;
        EXPECT_FALSE(zh[i].second.trimmed().isEmpty()) << zh[i].first;
        EXPECT_FALSE(en[i].second.trimmed().isEmpty()) << en[i].first;
    }
    EXPECT_EQ(L10n::zh().language, UILanguage::zh);
    EXPECT_EQ(&L10n::of(UILanguage::en), &L10n::en());
}

TEST(L10nTest, TextsKeepTheirEdgeSpacesAndSeparateFieldsStaySeparate)
{
    EXPECT_EQ(L10n::en().dropLead + L10n::en().dropBrowse, QStringLiteral("Drop audio or video files, or browse this computer"));
    EXPECT_EQ(L10n::zh().dropLead + L10n::zh().dropBrowse, QStringLiteral("拖入音频或视频文件，或浏览本机文件"));
    EXPECT_EQ(L10n::en().doneSuffix, QStringLiteral(" · Done"));
    EXPECT_EQ(L10n::zh().tagBuiltIn, QStringLiteral("自带"));
    EXPECT_EQ(L10n::zh().srcBuiltIn, QStringLiteral("内建"));
    EXPECT_EQ(L10n::en().navDictation, L10n::en().setDictSection);
}

TEST(L10nTest, NoTextNamesTheOtherPlatform)
{
    for (const L10n* table : {&L10n::zh(), &L10n::en()}) {
        table->forEachText([](const char* name, const QString& text) {
            EXPECT_FALSE(text.contains(QStringLiteral("Mac"))) << name;
            EXPECT_FALSE(text.contains(QChar(0x2318))) << name; // the command-key sign
            EXPECT_FALSE(text.contains(QStringLiteral("System Settings"))) << name;
        });
    }
}

TEST(L10nTest, VersionTextsUseTheBuildVersion)
{
    EXPECT_EQ(L10n::en().versionShort, QStringLiteral("v") + appVersionText());
    EXPECT_TRUE(L10n::en().setVersion.startsWith(QStringLiteral("Lodra ") + appVersionText() + QStringLiteral(" · ")));
    EXPECT_TRUE(L10n::zh().setVersion.endsWith(QStringLiteral(" · 本地引擎 v2.3 · 完全离线运行")));
}

namespace {
struct FormatterCase {
    const char* name;
    std::function<QString(const L10n&)> format;
    const char* zh;
    const char* en;
};
} // namespace

TEST(L10nTest, FormattersInBothLanguages)
{
    const FormatterCase cases[] = {
        {"recordsCount 0", [](const L10n& t) { return t.recordsCount(0); }, "0 条", "0 records"},
        {"recordsCount 1", [](const L10n& t) { return t.recordsCount(1); }, "1 条", "1 record"},
        {"recordsCount 2", [](const L10n& t) { return t.recordsCount(2); }, "2 条", "2 records"},
        {"recordsCount -1", [](const L10n& t) { return t.recordsCount(-1); }, "-1 条", "-1 records"},
        {"toastAdded 0", [](const L10n& t) { return t.toastAdded(0); }, "已添加 0 个文件", "Added 0 file"},
        {"toastAdded 1", [](const L10n& t) { return t.toastAdded(1); }, "已添加 1 个文件", "Added 1 file"},
        {"toastAdded 2", [](const L10n& t) { return t.toastAdded(2); }, "已添加 2 个文件", "Added 2 files"},
        {"duration 0", [](const L10n& t) { return t.durationLabel(0); }, "0 秒", "0 s"},
        {"duration 59", [](const L10n& t) { return t.durationLabel(59); }, "59 秒", "59 s"},
        {"duration 60", [](const L10n& t) { return t.durationLabel(60); }, "1 分钟", "1 min"},
        {"duration 119", [](const L10n& t) { return t.durationLabel(119); }, "1 分钟", "1 min"},
        {"duration 3599", [](const L10n& t) { return t.durationLabel(3599); }, "59 分钟", "59 min"},
        {"duration 3600", [](const L10n& t) { return t.durationLabel(3600); }, "60 分钟", "60 min"},
        {"qCount 3 0", [](const L10n& t) { return t.qCount(3, 0); }, "3 个任务", "3 tasks"},
        {"qCount 1 1", [](const L10n& t) { return t.qCount(1, 1); }, "1 个任务 · 1 个进行中", "1 task · 1 running"},
        {"qCount 3 1", [](const L10n& t) { return t.qCount(3, 1); }, "3 个任务 · 1 个进行中", "3 tasks · 1 running"},
        {"storageOf", [](const L10n& t) { return t.storageOf(2, "4.1 GB"); }, "已安装 2 个 · 共 4.1 GB", "2 installed · 4.1 GB"},
        {"charsCount", [](const L10n& t) { return t.charsCount(12345); }, "12345 字", "12345 chars"},
        {"spName", [](const L10n& t) { return t.spName(2); }, "说话人 2", "Speaker 2"},
        {"badge", [](const L10n& t) { return t.badge(1); }, "1 个进行中", "1 running"},
        {"toastStopped", [](const L10n& t) { return t.toastStopped(1); }, "已停止 · 共 1 段", "Stopped · 1 segment"},
        {"retention", [](const L10n& t) { return t.retentionDaysLabel(1); }, "1 天", "1 day"},
        {"speakers", [](const L10n& t) { return t.toastSpeakersLabeled(3); }, "已识别 3 位说话人", "Labeled 3 speakers"},
        {"signedIn", [](const L10n& t) { return t.toastSignedIn("Ada"); }, "已登录 · 你好，Ada", "Signed in — hi, Ada"},
        {"cancelled", [](const L10n& t) { return t.toastCancelled("a.mp3"); }, "已取消 a.mp3 的转录", "Cancelled a.mp3"},
        {"fileDone", [](const L10n& t) { return t.toastFileDone("a.mp3"); }, "a.mp3 转录完成", "a.mp3 finished transcribing"},
        {"ready", [](const L10n& t) { return t.toastModelReady("Base"); }, "Base 模型已就绪", "Base model is ready"},
        {"liveSet", [](const L10n& t) { return t.toastLiveSet("Base"); }, "实时转录模型已切换为 Base", "Live model switched to Base"},
        {"fileSet", [](const L10n& t) { return t.toastFileSet("Base"); }, "文件转录模型已切换为 Base", "File model switched to Base"},
        {"uninstalled", [](const L10n& t) { return t.toastUninstalled("Base"); }, "已卸载 Base 模型", "Removed the Base model"},
        {"dlCancelled", [](const L10n& t) { return t.toastDownloadCancelled("Base"); }, "已取消 Base 的下载", "Cancelled Base download"},
        {"dlFailed", [](const L10n& t) { return t.toastDownloadFailed("Base"); }, "Base 下载失败，请检查网络后重试",
         "Base download failed — check your connection and retry"},
        {"engineError", [](const L10n& t) { return t.toastEngineError("boom"); }, "转录引擎出错：boom", "Transcription engine error: boom"},
        {"checkTookLong", [](const L10n& t) { return t.toastModelCheckTookLong("Base"); },
         "检查 Base 模型用时过长（电脑正忙），下次使用时会重新检查",
         "Checking the Base model took too long (the computer is busy); it is checked again when next used"},
        {"kbdHint", [](const L10n& t) { return t.dictKbdHint("Ctrl"); }, "在任何应用按 Ctrl 开始 / 结束", "Press Ctrl in any app to start / stop"},
        {"emptyHint", [](const L10n& t) { return t.dictEmptyHint("Ctrl"); }, "还没有快捷听写 · 在任何应用按 Ctrl 说一句试试",
         "No dictations yet — press Ctrl in any app and say something"},
        {"notMedia 1", [](const L10n& t) { return t.toastNotMedia(1, "notes.txt"); }, "「notes.txt」不是音频或视频文件，未添加",
         "\u201Cnotes.txt\u201D is not an audio or video file; it was not added"},
        {"notMedia 2", [](const L10n& t) { return t.toastNotMedia(2, "a.txt"); }, "有 2 个文件不是音频或视频，未添加",
         "2 files are not audio or video; they were not added"},
        {"linkHandler", [](const L10n& t) { return t.toastLinkHandlerSkipped("/tmp/open/applications"); },
         "Lodra 没有登记为 lodra: 登录链接的打开方式：/tmp/open/applications 属于其他用户，或其他用户可以写入。用 Apple 登录后可能回不到 Lodra。",
         "Lodra did not register itself to open lodra: sign-in links: /tmp/open/applications belongs to another user, or other "
         "users can write in it. Signing in with Apple may not return to Lodra."},
        // A launch that met another Lodra and opened no window.
        {"launchProcess", [](const L10n& t) { return t.launchProcess(4242); }, "进程 4242", "process 4242"},
        {"launchProcess unknown", [](const L10n& t) { return t.launchProcess(0); }, "另一个进程", "another process"},
        {"launchStillClosing", [](const L10n& t) { return t.launchStillClosing(t.launchProcess(7), 60); },
         "正在退出的 Lodra（进程 7）过了 60 秒仍未结束，所以这次没有打开窗口。请稍后再打开 Lodra；如果再次发生，请结束进程 7。",
         "The Lodra that was closing (process 7) has not ended after 60 seconds, so this launch opened no window. Open Lodra "
         "again in a moment; if this happens again, end process 7."},
        {"launchNoAnswer", [](const L10n& t) { return t.launchNoAnswer(t.launchProcess(7), 60); },
         "Lodra 正在运行（进程 7），但 60 秒内没有回应，所以无法显示它的窗口。请稍后再打开 Lodra；如果仍没有回应，请结束进程 7，然后重新打开 Lodra。",
         "Lodra is running (process 7) but has not answered in 60 seconds, so its window could not be shown. Open Lodra again "
         "in a moment; if it still does not answer, end process 7 and open Lodra again."},
        {"launchUnheard", [](const L10n& t) { return t.launchUnheard(t.launchProcess(7)); },
         "Lodra 正在运行（进程 7），但无法与它联系：它没有在接收其他启动的请求。请从托盘图标打开它的窗口，或退出它后重新打开 Lodra。",
         "Lodra is running (process 7) but cannot be reached: it does not listen for other launches. Bring its window back "
         "from the tray icon, or quit it and open Lodra again."},
        {"launchAnotherUser", [](const L10n& t) { return t.launchAnotherUser("/srv/shared/Lodra", t.launchProcess(7)); },
         "另一个用户的 Lodra（进程 7）正在使用 /srv/shared/Lodra。两个用户的 Lodra 不能共用一个文件夹：每个用户都需要自己的数据文件夹。",
         "Another user's Lodra (process 7) is using /srv/shared/Lodra. Two users' Lodra cannot share one folder: each user "
         "needs a data folder of their own."},
        {"launchStillClosing 1 s", [](const L10n& t) { return t.launchStillClosing(t.launchProcess(7), 1); },
         "正在退出的 Lodra（进程 7）过了 1 秒仍未结束，所以这次没有打开窗口。请稍后再打开 Lodra；如果再次发生，请结束进程 7。",
         "The Lodra that was closing (process 7) has not ended after 1 second, so this launch opened no window. Open Lodra "
         "again in a moment; if this happens again, end process 7."},
        {"launchNoAnswer 1 s", [](const L10n& t) { return t.launchNoAnswer(t.launchProcess(7), 1); },
         "Lodra 正在运行（进程 7），但 1 秒内没有回应，所以无法显示它的窗口。请稍后再打开 Lodra；如果仍没有回应，请结束进程 7，然后重新打开 Lodra。",
         "Lodra is running (process 7) but has not answered in 1 second, so its window could not be shown. Open Lodra again "
         "in a moment; if it still does not answer, end process 7 and open Lodra again."},
        {"launchRuntimeFolder open", [](const L10n& t) { return t.launchRuntimeFolder("/run/user/1000/Lodra", {RuntimeFolderTrouble::Kind::openToOthers}); },
         "Lodra 无法使用 /run/user/1000/Lodra（其他启动通过它找到正在运行的 Lodra）：其他用户也能进入它。请让它只归你使用（chmod 700 /run/user/1000/Lodra），然后重新打开 Lodra。",
         "Lodra cannot use /run/user/1000/Lodra, where other launches find the running Lodra: other users can reach into it. "
         "Make it yours alone (chmod 700 /run/user/1000/Lodra), then open Lodra again."},
        {"launchRuntimeFolder none", [](const L10n& t) { return t.launchRuntimeFolder("", {RuntimeFolderTrouble::Kind::missing}); },
         "Lodra 无法使用 $XDG_RUNTIME_DIR（其他启动通过它找到正在运行的 Lodra）：这个会话没有只属于你的运行时文件夹（XDG_RUNTIME_DIR 没有设置？）。请从桌面会话中启动 Lodra。",
         "Lodra cannot use $XDG_RUNTIME_DIR, where other launches find the running Lodra: this session has no runtime folder "
         "of your own (is XDG_RUNTIME_DIR set?). Start Lodra from a desktop session."},
        {"launchRuntimeFolder read-only", [](const L10n& t) { return t.launchRuntimeFolder("/run/user/1000/Lodra", {RuntimeFolderTrouble::Kind::cannotCreate, nerova::DiskCause::readOnly}); },
         "Lodra 无法使用 /run/user/1000/Lodra（其他启动通过它找到正在运行的 Lodra）：无法建立它：磁盘是只读的，系统可能在磁盘出错后把它设为只读：请检查磁盘，或重新以可写方式挂载。",
         "Lodra cannot use /run/user/1000/Lodra, where other launches find the running Lodra: it cannot be made: the disk is "
         "read-only — the system may have made the disk read-only after an error: check it, or mount it again with write access."},
        {"recovery put off, retried at once", [](const L10n& t) { return t.toastRecovery({.putOffBusy = 1, .retryMinutes = 0}); },
         "一段未完成的实时转录暂未能恢复：电脑太忙，没能及时检查它所用的模型。Lodra 会稍后再试",
         "An unfinished live transcript could not be recovered yet: the computer was too busy to check its model in time. "
         "Lodra tries again in a moment"},
        {"recovery put off, a minute", [](const L10n& t) { return t.toastRecovery({.putOffBusy = 1, .retryMinutes = 1}); },
         "一段未完成的实时转录暂未能恢复：电脑太忙，没能及时检查它所用的模型。Lodra 会在 1 分钟后再试",
         "An unfinished live transcript could not be recovered yet: the computer was too busy to check its model in time. "
         "Lodra tries again in a minute"},
        {"savedLate 1", [](const L10n& t) { return t.toastSavedLate(1); }, "此前未能保存的转录现已保存",
         "The transcript that could not be saved before is saved now"},
        {"savedLate 3", [](const L10n& t) { return t.toastSavedLate(3); }, "此前未能保存的 3 条转录现已保存",
         "3 transcripts that could not be saved before are saved now"},
        {"quitAsk 1", [](const L10n& t) { return t.quitAskBody(1); },
         "有一条转录没有保存到磁盘，现在退出就没有了。请先重新保存，或复制、导出。",
         "A transcript is not saved on disk. If you quit now, it is gone — save it again, copy or export it first."},
        {"quitAsk 2", [](const L10n& t) { return t.quitAskBody(2); },
         "有 2 条转录没有保存到磁盘，现在退出就没有了。请先重新保存，或复制、导出。",
         "2 transcripts are not saved on disk. If you quit now, they are gone — save them again, copy or export them first."},
        {"atQuit lost 1", [](const L10n& t) { return t.unsavedAtQuit(1, 0); }, "Lodra 退出时有一条转录没有保存到磁盘，已经没有了。",
         "Lodra quit with a transcript that was not saved on disk; it is gone."},
        {"atQuit kept 2", [](const L10n& t) { return t.unsavedAtQuit(0, 2); },
         "有 2 段实时转录还没有保存，已暂存，之后启动 Lodra 且可以写入时会保存。",
         "2 live transcripts are not saved yet; they are kept, and saved at a later start once Lodra can write them."},
        {"atQuit both", [](const L10n& t) { return t.unsavedAtQuit(2, 1); },
         "Lodra 退出时有 2 条转录没有保存到磁盘，已经没有了。有一段实时转录还没有保存，已暂存，之后启动 Lodra 且可以写入时会保存。",
         "Lodra quit with 2 transcripts that were not saved on disk; they are gone. A live transcript is not saved yet; "
         "it is kept, and saved at a later start once Lodra can write it."},
        {"atQuit none", [](const L10n& t) { return t.unsavedAtQuit(0, 0); }, "", ""},
        // The same, naming the one cause they share.
        {"quitAsk 1 read-only", [](const L10n& t) { return t.quitAskBody(1, nerova::DiskCause::readOnly); },
         "有一条转录没有保存到磁盘（磁盘是只读的），现在退出就没有了。请先重新保存，或复制、导出。",
         "A transcript is not saved on disk (the disk is read-only). If you quit now, it is gone — save it again, copy or "
         "export it first."},
        {"atQuit lost 1 I/O error", [](const L10n& t) { return t.unsavedAtQuit(1, 0, nerova::DiskCause::ioError); },
         "Lodra 退出时有一条转录没有保存到磁盘，已经没有了。原因：磁盘读写出错。磁盘可能正在损坏：请先复制或导出重要内容，再检查磁盘。",
         "Lodra quit with a transcript that was not saved on disk; it is gone. Why: The disk reported an error reading or "
         "writing. The disk may be failing: copy or export what matters first, then check it."},
        {"atQuit none with a cause", [](const L10n& t) { return t.unsavedAtQuit(0, 0, nerova::DiskCause::noSpace); }, "", ""},
        {"saveFailed no inode", [](const L10n& t) { return t.saveFailed(nerova::DiskCause::noFreeFiles); },
         "记录保存失败：磁盘上的文件数已达上限，但空间仍有剩余，请删除不需要的文件，尤其是大量的小文件",
         "Could not save the transcript: the disk cannot hold any more files, though it has space left — delete files you "
         "no longer need, above all large numbers of small ones"},
        {"sessionAtRisk full", [](const L10n& t) { return t.sessionAtRisk(nerova::DiskCause::noSpace); },
         "无法写入磁盘：磁盘已满。本次转录暂存在内存中，写入恢复前请勿关机；请释放一些空间",
         "Can't write the session to the disk: the disk is full. The session is kept in memory until it can be written — "
         "free some space on it"},
        // A recovery that finds sessions the user had stopped, whose records
        // could not be written then, and one the full disk keeps waiting.
        {"recovery saved late", [](const L10n& t) { return t.toastRecovery({.recovered = 1, .savedLater = 1}); },
         "此前未能保存的一段实时转录现已保存", "A live transcript that could not be saved before is saved now"},
        {"recovery saved late 2", [](const L10n& t) { return t.toastRecovery({.recovered = 2, .savedLater = 2}); },
         "此前未能保存的 2 段实时转录现已保存", "2 live transcripts that could not be saved before are saved now"},
        {"recovery both", [](const L10n& t) { return t.toastRecovery({.recovered = 3, .savedLater = 1}); },
         "已保存 3 段实时转录：2 段未完成的已恢复，1 段是此前未能保存的",
         "3 live transcripts are saved now: 2 cut short and recovered, 1 that could not be saved before"},
        {"recovery kept, disk full", [](const L10n& t) { return t.toastRecovery({.keptForNextLaunch = 1, .keptCause = nerova::DiskCause::noSpace}); },
         "一段未完成的实时转录暂未能恢复（磁盘已满），已保留，下次启动时再试",
         "An unfinished live transcript could not be recovered yet (the disk is full) — it is kept and tried again at the "
         "next launch"},
        {"recovery one more kept, disk full",
         [](const L10n& t) { return t.toastRecovery({.recovered = 1, .keptForNextLaunch = 2, .keptCause = nerova::DiskCause::noSpace}); },
         "已恢复一段未完成的实时转录；另有 2 段暂未能恢复（磁盘已满），已保留，下次启动时再试",
         "An unfinished live transcript was recovered; 2 more could not be recovered yet (the disk is full) — they are "
         "kept and tried again at the next launch"},
        // Arguments are pasted in as they are: placeholders inside them survive.
        {"percent", [](const L10n& t) { return t.toastFileDone("%1 and %2.wav"); }, "%1 and %2.wav 转录完成", "%1 and %2.wav finished transcribing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.format(L10n::zh()), QString::fromUtf8(c.zh)) << c.name;
        EXPECT_EQ(c.format(L10n::en()), QString::fromUtf8(c.en)) << c.name;
    }
}

TEST(L10nTest, AFolderThatIsNotUsedIsExplainedByItsCauseInBothLanguages)
{
    using Why = nerova::ForeignFolder::Why;
    using Role = RefusedFolder::Role;
    const std::string records = "/home/ada/.local/share/Lodra/Records";
    const std::string data = "/home/ada/.local/share/Lodra";
    // The account Debian gives uid 65534, and a uid no account has.
    ASSERT_EQ(accountName(65534), QStringLiteral("nobody"));
    constexpr uid_t nameless = 4000123;
    ASSERT_TRUE(accountName(nameless).isEmpty());
    struct Case {
        const char* name;
        RefusedFolder folder;
        const char* whyZh;
        const char* whyEn;
        // What the fix says, in part (the rest is prose).
        const char* fixZh;
        const char* fixEn;
        const char* toastZh;
        const char* toastEn;
    };
    const Case cases[] = {
        {"another user's records folder", {Role::records, records, {Why::otherOwner, 65534}, {}},
         "/home/ada/.local/share/Lodra/Records 属于另一个用户 nobody（uid 65534）。",
         "/home/ada/.local/share/Lodra/Records belongs to another user, nobody (uid 65534).",
         "移到别处", "Move it aside",
         "未保存：Lodra 没有使用记录文件夹（它属于另一个用户）。",
         "Not saved: Lodra is not using its records folder (it is another user's)."},
        {"a records folder of a uid no account has", {Role::records, records, {Why::otherOwner, nameless}, {}},
         "/home/ada/.local/share/Lodra/Records 属于另一个用户（uid 4000123）。",
         "/home/ada/.local/share/Lodra/Records belongs to another user (uid 4000123).",
         "移到别处", "Move it aside",
         "未保存：Lodra 没有使用记录文件夹（它属于另一个用户）。",
         "Not saved: Lodra is not using its records folder (it is another user's)."},
        {"a records folder every user may write in", {Role::records, records, {Why::openToOthers, 0}, {}},
         "所有用户都可以写入 /home/ada/.local/share/Lodra/Records。",
         "Every user can write in /home/ada/.local/share/Lodra/Records.",
         "取消其他用户的写入权限", "take the other users' write access away",
         "未保存：Lodra 没有使用记录文件夹（所有用户都能写入）。",
         "Not saved: Lodra is not using its records folder (every user can write in it)."},
        // The link goes before the folder is moved to its name: a move to
        // the name of a link to a folder moves into that folder.
        {"a link at the records folder's name", {Role::records, records, {Why::notFolder, 0}, "/mnt/big/Records"},
         "/home/ada/.local/share/Lodra/Records 是指向 /mnt/big/Records 的链接。",
         "/home/ada/.local/share/Lodra/Records is a link to /mnt/big/Records.",
         "不会跟随链接。请先删除这个链接（只删除链接，/mnt/big/Records 不受影响），再把 /mnt/big/Records 移到 "
         "/home/ada/.local/share/Lodra/Records",
         "does not follow links there. Remove the link first (only the link goes; /mnt/big/Records stays as it is), "
         "then move /mnt/big/Records to /home/ada/.local/share/Lodra/Records",
         "未保存：Lodra 没有使用记录文件夹（它是一个链接）。",
         "Not saved: Lodra is not using its records folder (it is a link)."},
        {"a file at the records folder's name", {Role::records, records, {Why::notFolder, 0}, {}},
         "/home/ada/.local/share/Lodra/Records 不是一个文件夹。",
         "/home/ada/.local/share/Lodra/Records is not a folder.",
         "请把那里的东西移到别处", "Move what is there aside",
         "未保存：Lodra 没有使用记录文件夹（它不是文件夹）。",
         "Not saved: Lodra is not using its records folder (it is not a folder)."},
        {"a data folder that leads to another user's", {Role::data, data, {Why::otherOwner, 65534, false, "/srv/Lodra"}, "/srv/Lodra"},
         "/home/ada/.local/share/Lodra 指向的 /srv/Lodra 属于另一个用户 nobody（uid 65534）。",
         "/home/ada/.local/share/Lodra leads to /srv/Lodra, which belongs to another user, nobody (uid 65534).",
         "或者请它的主人（或管理员）把它转交给你的账户", "Or have its owner (or an administrator) hand it over",
         "未保存：Lodra 没有使用数据文件夹（它属于另一个用户）。",
         "Not saved: Lodra is not using its data folder (it is another user's)."},
        // Another user's link to a folder of the user's own: the link is
        // named as theirs, never the folder it leads to.
        {"another user's link at the data folder's name", {Role::data, data, {Why::otherOwner, 65534, true, {}}, "/home/ada/mine"},
         "/home/ada/.local/share/Lodra 是另一个用户 nobody（uid 65534）的链接。",
         "/home/ada/.local/share/Lodra is a link that belongs to another user, nobody (uid 65534).",
         "请把这个链接移到别处（例如改个名字；它指向的文件夹不受影响）",
         "Move the link aside (rename it, for example; the folder it leads to stays as it is)",
         "未保存：Lodra 没有使用数据文件夹（它是另一个用户的链接）。",
         "Not saved: Lodra is not using its data folder (it is another user's link)."},
        {"the user's link through another user's link", {Role::data, data, {Why::otherOwner, 65534, true, "/srv/theirs"}, "/srv/theirs"},
         "/home/ada/.local/share/Lodra 经过的链接 /srv/theirs 属于另一个用户 nobody（uid 65534）。",
         "/home/ada/.local/share/Lodra leads through /srv/theirs, a link that belongs to another user, nobody (uid 65534).",
         "不再经过另一个用户的链接", "somewhere not reached through another user's link",
         "未保存：Lodra 没有使用数据文件夹（它经过另一个用户的链接）。",
         "Not saved: Lodra is not using its data folder (it leads through another user's link)."},
        {"a data folder that leads to one every user may write in", {Role::data, data, {Why::openToOthers, 0, false, "/srv/Lodra"}, "/srv/Lodra"},
         "所有用户都可以写入 /home/ada/.local/share/Lodra 指向的 /srv/Lodra。",
         "/home/ada/.local/share/Lodra leads to /srv/Lodra, which every user can write in.",
         "取消其他用户的写入权限", "take the other users' write access away",
         "未保存：Lodra 没有使用数据文件夹（所有用户都能写入）。",
         "Not saved: Lodra is not using its data folder (every user can write in it)."},
        // The home the folder is made in: handed over, or another named.
        {"a data home of another user's", {Role::data, "/home/ada/.local/share", {Why::otherOwner, 65534}, {}, true},
         "/home/ada/.local/share 属于另一个用户 nobody（uid 65534）。",
         "/home/ada/.local/share belongs to another user, nobody (uid 65534).",
         "Lodra 在 /home/ada/.local/share（XDG_DATA_HOME）里建立自己的文件夹，而它不归你所有",
         "Lodra makes its folder in /home/ada/.local/share (XDG_DATA_HOME), which is not yours",
         "未保存：Lodra 没有使用数据文件夹（它属于另一个用户）。",
         "Not saved: Lodra is not using its data folder (it is another user's)."},
        {"a config home that is another user's link", {Role::settings, "/home/ada/.config", {Why::otherOwner, 65534, true, {}}, "/srv/config", true},
         "/home/ada/.config 是另一个用户 nobody（uid 65534）的链接。",
         "/home/ada/.config is a link that belongs to another user, nobody (uid 65534).",
         "把 XDG_CONFIG_HOME 设为你自己的文件夹", "set XDG_CONFIG_HOME to a folder of your own",
         "", ""}, // no record is saved in the settings' folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(L10n::zh().folderRefusedWhy(c.folder), QString::fromUtf8(c.whyZh));
        EXPECT_EQ(L10n::en().folderRefusedWhy(c.folder), QString::fromUtf8(c.whyEn));
        EXPECT_TRUE(L10n::zh().folderRefusedFix(c.folder).contains(QString::fromUtf8(c.fixZh)))
            << L10n::zh().folderRefusedFix(c.folder).toStdString();
        EXPECT_TRUE(L10n::en().folderRefusedFix(c.folder).contains(QString::fromUtf8(c.fixEn)))
            << L10n::en().folderRefusedFix(c.folder).toStdString();
        if (c.folder.role != Role::settings) {
            EXPECT_EQ(L10n::zh().toastSaveRefused(c.folder), QString::fromUtf8(c.toastZh));
            EXPECT_EQ(L10n::en().toastSaveRefused(c.folder), QString::fromUtf8(c.toastEn));
        }
        // Each fix is its cause's own: none tells to make the folder "your
        // own" where it already is, or to move away records that can stay.
        for (const L10n* t : {&L10n::zh(), &L10n::en()}) {
            const QString fix = t->folderRefusedFix(c.folder);
            EXPECT_EQ(fix.contains(QStringLiteral("write access")) || fix.contains(QStringLiteral("写入权限")),
                      c.folder.why.why == Why::openToOthers)
                << fix.toStdString();
            EXPECT_EQ(fix.contains(QStringLiteral("link")) || fix.contains(QStringLiteral("链接")),
                      c.folder.isLink() || (c.folder.why.link && !c.folder.home))
                << fix.toStdString();
            // The folder another user's link leads to is not named: it is
            // not what is theirs.
            if (c.folder.why.link && c.folder.why.at.empty())
                EXPECT_FALSE(t->folderRefusedWhy(c.folder).contains(QString::fromStdString(c.folder.linkTarget.string())));
        }
    }
    // A refused save's toast reads as one text with what follows it.
    const RefusedFolder open{Role::records, records, {Why::openToOthers, 0}, {}};
    EXPECT_EQ(L10n::en().toastSaveRefused(open) + L10n::en().saveRefusedKept,
              "Not saved: Lodra is not using its records folder (every user can write in it). This session is kept "
              "and saved when Lodra starts after the folder is fixed.");
    EXPECT_EQ(L10n::zh().toastSaveRefused(open) + L10n::zh().saveRefusedLost,
              "未保存：Lodra 没有使用记录文件夹（所有用户都能写入）。它不会被保留，请在退出前复制或导出。");
    EXPECT_EQ(L10n::en().recordsNotShown("/x/Records"), "Your transcripts are not shown or saved: Lodra is not using /x/Records.");
    EXPECT_EQ(L10n::zh().recordsNotShown("/x/Records"), "转录记录不会显示，也不会保存：Lodra 没有使用 /x/Records。");
    EXPECT_EQ(L10n::en().sessionsNotKept("/x/Sessions"),
              "Live sessions keep no recording and are lost if Lodra crashes: Lodra is not using /x/Sessions.");
    EXPECT_EQ(L10n::zh().sessionsNotKept("/x/Sessions"), "实时转录不保留录音，Lodra 崩溃时也无法恢复：Lodra 没有使用 /x/Sessions。");
}

TEST(UILanguageTest, RawValuesAreExact)
{
    EXPECT_EQ(uiLanguageFromRaw("zh"), UILanguage::zh);
    EXPECT_EQ(uiLanguageFromRaw("en"), UILanguage::en);
    for (const char* raw : {"ZH", "", "fr", " en"})
        EXPECT_EQ(uiLanguageFromRaw(raw), std::nullopt) << raw;
    EXPECT_EQ(rawValue(UILanguage::zh), QStringLiteral("zh"));
}
