#include "Lodra/core/l10n.h"

#include "Lodra/core/app_info.h"

namespace lodra {
namespace {

// Plain decimal digits with a leading "-" when negative, no grouping.
QString num(qint64 n)
{
    return QString::number(n);
}

L10n build(UILanguage language)
{
    L10n t;
    t.language = language;
    const bool zh = language == UILanguage::zh;
#define LODRA_L10N_FILL(name, zhText, enText) t.name = zh ? QStringLiteral(zhText) : QStringLiteral(enText);
    LODRA_L10N_TEXTS(LODRA_L10N_FILL)
#undef LODRA_L10N_FILL
    const QString version = appVersionText();
    t.setVersion = zh ? QStringLiteral("Lodra ") + version + QStringLiteral(" · 本地引擎 v2.3 · 完全离线运行")
                      : QStringLiteral("Lodra ") + version + QStringLiteral(" · Local engine v2.3 · Fully offline");
    t.versionShort = QStringLiteral("v") + version;
    return t;
}

} // namespace

QString appVersionText()
{
    static const QString version = [] {
        const QString v = appVersion();
        return v.isEmpty() ? QStringLiteral("0") : v;
    }();
    return version;
}

const L10n& L10n::zh()
{
    static const L10n table = build(UILanguage::zh);
    return table;
}

const L10n& L10n::en()
{
    static const L10n table = build(UILanguage::en);
    return table;
}

const L10n& L10n::of(UILanguage language)
{
    return language == UILanguage::zh ? zh() : en();
}

void L10n::forEachText(const std::function<void(const char*, const QString&)>& visit) const
{
#define LODRA_L10N_VISIT(name, zhText, enText) visit(#name, name);
    LODRA_L10N_TEXTS(LODRA_L10N_VISIT)
#undef LODRA_L10N_VISIT
    visit("setVersion", setVersion);
    visit("versionShort", versionShort);
}

#define LODRA_ZH (language == UILanguage::zh)

QString L10n::toastSignedIn(const QString& name) const
{
    return LODRA_ZH ? QStringLiteral("已登录 · 你好，") + name : QStringLiteral("Signed in — hi, ") + name;
}

QString L10n::spName(qint64 speaker) const
{
    return (LODRA_ZH ? QStringLiteral("说话人 ") : QStringLiteral("Speaker ")) + num(speaker);
}

QString L10n::recordsCount(qint64 count) const
{
    if (LODRA_ZH)
        return num(count) + QStringLiteral(" 条");
    return num(count) + (count == 1 ? QStringLiteral(" record") : QStringLiteral(" records"));
}

QString L10n::charsCount(qint64 count) const
{
    if (LODRA_ZH)
        return num(count) + QStringLiteral(" 字");
    return num(count) + (count == 1 ? QStringLiteral(" char") : QStringLiteral(" chars"));
}

QString L10n::durationLabel(qint64 seconds) const
{
    if (seconds < 60)
        return num(seconds) + (LODRA_ZH ? QStringLiteral(" 秒") : QStringLiteral(" s"));
    return num(seconds / 60) + (LODRA_ZH ? QStringLiteral(" 分钟") : QStringLiteral(" min"));
}

QString L10n::badge(qint64 count) const
{
    return num(count) + (LODRA_ZH ? QStringLiteral(" 个进行中") : QStringLiteral(" running"));
}

QString L10n::qCount(qint64 total, qint64 running) const
{
    QString text = num(total)
        + (LODRA_ZH ? QStringLiteral(" 个任务") : total == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks"));
    if (running >= 1)
        text += QStringLiteral(" · ") + num(running) + (LODRA_ZH ? QStringLiteral(" 个进行中") : QStringLiteral(" running"));
    return text;
}

QString L10n::storageOf(qint64 installed, const QString& size) const
{
    if (LODRA_ZH)
        return QStringLiteral("已安装 ") + num(installed) + QStringLiteral(" 个 · 共 ") + size;
    return num(installed) + QStringLiteral(" installed · ") + size;
}

QString L10n::toastStopped(qint64 segments) const
{
    if (LODRA_ZH)
        return QStringLiteral("已停止 · 共 ") + num(segments) + QStringLiteral(" 段");
    return QStringLiteral("Stopped · ") + num(segments) + (segments == 1 ? QStringLiteral(" segment") : QStringLiteral(" segments"));
}

QString L10n::toastAdded(qint64 files) const
{
    if (LODRA_ZH)
        return QStringLiteral("已添加 ") + num(files) + QStringLiteral(" 个文件");
    return QStringLiteral("Added ") + num(files) + (files <= 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString L10n::toastCancelled(const QString& jobName) const
{
    if (LODRA_ZH)
        return QStringLiteral("已取消 ") + jobName + QStringLiteral(" 的转录");
    return QStringLiteral("Cancelled ") + jobName;
}

QString L10n::toastFileDone(const QString& fileName) const
{
    return fileName + (LODRA_ZH ? QStringLiteral(" 转录完成") : QStringLiteral(" finished transcribing"));
}

QString L10n::toastFileFailed(const QString& fileName, const QString& reason) const
{
    return fileName + (LODRA_ZH ? QStringLiteral(" 转录失败：") : QStringLiteral(" could not be transcribed: ")) + reason;
}

QString L10n::toastModelReady(const QString& modelName) const
{
    return modelName + (LODRA_ZH ? QStringLiteral(" 模型已就绪") : QStringLiteral(" model is ready"));
}

QString L10n::toastLiveSet(const QString& modelName) const
{
    return (LODRA_ZH ? QStringLiteral("实时转录模型已切换为 ") : QStringLiteral("Live model switched to ")) + modelName;
}

QString L10n::toastFileSet(const QString& modelName) const
{
    return (LODRA_ZH ? QStringLiteral("文件转录模型已切换为 ") : QStringLiteral("File model switched to ")) + modelName;
}

QString L10n::toastUninstalled(const QString& modelName) const
{
    if (LODRA_ZH)
        return QStringLiteral("已卸载 ") + modelName + QStringLiteral(" 模型");
    return QStringLiteral("Removed the ") + modelName + QStringLiteral(" model");
}

QString L10n::toastDownloadCancelled(const QString& modelName) const
{
    if (LODRA_ZH)
        return QStringLiteral("已取消 ") + modelName + QStringLiteral(" 的下载");
    return QStringLiteral("Cancelled ") + modelName + QStringLiteral(" download");
}

QString L10n::toastDownloadFailed(const QString& modelName) const
{
    return modelName
        + (LODRA_ZH ? QStringLiteral(" 下载失败，请检查网络后重试")
                    : QStringLiteral(" download failed — check your connection and retry"));
}

QString L10n::modelCrashedInTrial(const QString& detail) const
{
    if (LODRA_ZH)
        return QStringLiteral("模型在试运行中崩溃（") + detail + QStringLiteral("），未加载");
    return QStringLiteral("The model crashed in its trial run (") + detail + QStringLiteral("); it was not loaded");
}

QString L10n::modelTrialNotStarted(const QString& detail) const
{
    if (LODRA_ZH)
        return QStringLiteral("无法启动模型试运行（") + detail + QStringLiteral("），未加载");
    return QStringLiteral("Could not start the model's trial run (") + detail + QStringLiteral("); it was not loaded");
}

QString L10n::toastModelDamaged(const QString& modelName) const
{
    if (LODRA_ZH)
        return modelName + QStringLiteral(" 模型已损坏，未加载");
    return QStringLiteral("The ") + modelName + QStringLiteral(" model is damaged and was not loaded");
}

QString L10n::toastEngineError(const QString& message) const
{
    return (LODRA_ZH ? QStringLiteral("转录引擎出错：") : QStringLiteral("Transcription engine error: ")) + message;
}

QString L10n::dictKbdHint(const QString& key) const
{
    if (LODRA_ZH)
        return QStringLiteral("在任何应用按 ") + key + QStringLiteral(" 开始 / 结束");
    return QStringLiteral("Press ") + key + QStringLiteral(" in any app to start / stop");
}

QString L10n::dictEmptyHint(const QString& key) const
{
    if (LODRA_ZH)
        return QStringLiteral("还没有快捷听写 · 在任何应用按 ") + key + QStringLiteral(" 说一句试试");
    return QStringLiteral("No dictations yet — press ") + key + QStringLiteral(" in any app and say something");
}

QString L10n::retentionDaysLabel(qint64 days) const
{
    if (LODRA_ZH)
        return num(days) + QStringLiteral(" 天");
    return num(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

QString L10n::toastSpeakersLabeled(qint64 speakers) const
{
    if (LODRA_ZH)
        return QStringLiteral("已识别 ") + num(speakers) + QStringLiteral(" 位说话人");
    return QStringLiteral("Labeled ") + num(speakers) + (speakers == 1 ? QStringLiteral(" speaker") : QStringLiteral(" speakers"));
}

QString L10n::toastRecovery(const RecoveryCounts& c) const
{
    const qint64 n = c.recovered;
    const qint64 k = c.keptForNextLaunch;
    QString text;
    // Of them, those the user had stopped, whose records could not be
    // written then: saved now, not recovered from a cut.
    const qint64 f = c.savedLater;
    if (LODRA_ZH) {
        if (n > 0) {
            if (f == 0)
                text = n == 1 ? QStringLiteral("已恢复一段未完成的实时转录")
                              : QStringLiteral("已恢复 ") + num(n) + QStringLiteral(" 段未完成的实时转录");
            else if (f == n)
                text = n == 1 ? QStringLiteral("此前未能保存的一段实时转录现已保存")
                              : QStringLiteral("此前未能保存的 ") + num(n) + QStringLiteral(" 段实时转录现已保存");
            else
                text = QStringLiteral("已保存 ") + num(n) + QStringLiteral(" 段实时转录：") + num(n - f)
                    + QStringLiteral(" 段未完成的已恢复，") + num(f) + QStringLiteral(" 段是此前未能保存的");
            if (c.withLoss > 0)
                text += (n == 1 ? QStringLiteral("，但部分文字未能恢复")
                                : QStringLiteral("，其中 ") + num(c.withLoss) + QStringLiteral(" 段的部分文字未能恢复"))
                    + QStringLiteral("，录音已保留");
            if (c.recordingsWaiting > 0)
                text += (n == 1 ? QStringLiteral("；录音暂未能保存")
                                : QStringLiteral("；其中 ") + num(c.recordingsWaiting) + QStringLiteral(" 段的录音暂未能保存"))
                    + (c.diskFull ? QStringLiteral("（磁盘已满）") : QStringLiteral("（写入失败）"))
                    + QStringLiteral("，已留待下次启动时补存");
            if (c.mostParts > 1)
                text += (n == 1 ? QStringLiteral("；因过长已分为 ") : QStringLiteral("；其中一段因过长已分为 "))
                    + num(c.mostParts) + QStringLiteral(" 条记录保存");
        }
        if (k > 0) {
            if (n > 0)
                text += QStringLiteral("；另有 ") + num(k) + QStringLiteral(" 段暂未能恢复");
            else
                text += (k == 1 ? QStringLiteral("一段") : num(k) + QStringLiteral(" 段"))
                    + QStringLiteral("未完成的实时转录暂未能恢复");
            if (c.keptDiskFull)
                text += QStringLiteral("（磁盘已满）");
            text += QStringLiteral("，已保留，下次启动时再试");
        }
        return text;
    }
    if (n > 0) {
        if (f == 0)
            text = n == 1 ? QStringLiteral("An unfinished live transcript was recovered")
                          : num(n) + QStringLiteral(" unfinished live transcripts were recovered");
        else if (f == n)
            text = n == 1 ? QStringLiteral("A live transcript that could not be saved before is saved now")
                          : num(n) + QStringLiteral(" live transcripts that could not be saved before are saved now");
        else
            text = num(n) + QStringLiteral(" live transcripts are saved now: ") + num(n - f)
                + QStringLiteral(" cut short and recovered, ") + num(f) + QStringLiteral(" that could not be saved before");
        if (c.withLoss > 0) {
            if (n == 1)
                text += QStringLiteral(", but part of its text could not be — its recording is kept");
            else if (c.withLoss == 1)
                text += QStringLiteral("; part of the text of one of them could not be recovered — its recording is kept");
            else
                text += QStringLiteral("; part of the text of ") + num(c.withLoss)
                    + QStringLiteral(" of them could not be recovered — their recordings are kept");
        }
        if (c.recordingsWaiting > 0) {
            const QString why = c.diskFull ? QStringLiteral(" (the disk is full)") : QStringLiteral(" (it could not be written)");
            if (n == 1)
                text += QStringLiteral("; its recording could not be saved yet") + why
                    + QStringLiteral(" and is kept for the next launch");
            else if (c.recordingsWaiting == 1)
                text += QStringLiteral("; the recording of one of them could not be saved yet") + why
                    + QStringLiteral(" and is kept for the next launch");
            else
                text += QStringLiteral("; the recordings of ") + num(c.recordingsWaiting)
                    + QStringLiteral(" of them could not be saved yet") + why
                    + QStringLiteral(" and are kept for the next launch");
        }
        if (c.mostParts > 1)
            text += (n == 1 ? QStringLiteral("; it was too long and is saved as ")
                            : QStringLiteral("; one of them was too long and is saved as "))
                + num(c.mostParts) + QStringLiteral(" records");
    }
    if (k > 0) {
        const QString why = c.keptDiskFull ? QStringLiteral(" (the disk is full)") : QString();
        if (n > 0)
            text += (k == 1 ? QStringLiteral("; one more could not be recovered yet") + why + QStringLiteral(" — it is")
                            : QStringLiteral("; ") + num(k) + QStringLiteral(" more could not be recovered yet") + why
                                  + QStringLiteral(" — they are"));
        else
            text += k == 1 ? QStringLiteral("An unfinished live transcript could not be recovered yet") + why
                    + QStringLiteral(" — it is")
                           : num(k) + QStringLiteral(" unfinished live transcripts could not be recovered yet") + why
                    + QStringLiteral(" — they are");
        text += QStringLiteral(" kept and tried again at the next launch");
    }
    return text;
}

QString L10n::toastSavedLate(qint64 count) const
{
    if (LODRA_ZH)
        return count == 1 ? QStringLiteral("此前未能保存的转录现已保存")
                          : QStringLiteral("此前未能保存的 ") + num(count) + QStringLiteral(" 条转录现已保存");
    return count == 1 ? QStringLiteral("The transcript that could not be saved before is saved now")
                      : num(count) + QStringLiteral(" transcripts that could not be saved before are saved now");
}

QString L10n::quitAskBody(qint64 count) const
{
    if (LODRA_ZH)
        return (count == 1 ? QStringLiteral("有一条转录") : QStringLiteral("有 ") + num(count) + QStringLiteral(" 条转录"))
            + QStringLiteral("没有保存到磁盘，现在退出就没有了。请先重新保存，或复制、导出。");
    if (count == 1)
        return QStringLiteral("A transcript is not saved on disk. If you quit now, it is gone — save it again, copy or export it first.");
    return num(count)
        + QStringLiteral(" transcripts are not saved on disk. If you quit now, they are gone — save them again, copy or export them first.");
}

QString L10n::unsavedAtQuit(qint64 lost, qint64 kept) const
{
    QString text;
    if (LODRA_ZH) {
        if (lost > 0)
            text += QStringLiteral("Lodra 退出时有") + (lost == 1 ? QStringLiteral("一条") : QStringLiteral(" ") + num(lost) + QStringLiteral(" 条"))
                + QStringLiteral("转录没有保存到磁盘，已经没有了。");
        if (kept > 0)
            text += (kept == 1 ? QStringLiteral("有一段") : QStringLiteral("有 ") + num(kept) + QStringLiteral(" 段"))
                + QStringLiteral("实时转录还没有保存，已暂存，之后启动 Lodra 且可以写入时会保存。");
        return text;
    }
    if (lost > 0)
        text += lost == 1 ? QStringLiteral("Lodra quit with a transcript that was not saved on disk; it is gone.")
                          : QStringLiteral("Lodra quit with ") + num(lost)
                + QStringLiteral(" transcripts that were not saved on disk; they are gone.");
    if (kept > 0) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += kept == 1 ? QStringLiteral("A live transcript is not saved yet; it is kept, and saved at a later start once Lodra can write it.")
                          : num(kept)
                + QStringLiteral(" live transcripts are not saved yet; they are kept, and saved at a later start once Lodra can write them.");
    }
    return text;
}

QString L10n::toastLinkHandlerSkipped(const QString& where) const
{
    if (LODRA_ZH)
        return QStringLiteral("Lodra 没有登记为 lodra: 登录链接的打开方式：") + where
            + QStringLiteral(" 属于其他用户，或其他用户可以写入。用 Apple 登录后可能回不到 Lodra。");
    return QStringLiteral("Lodra did not register itself to open lodra: sign-in links: ") + where
        + QStringLiteral(" belongs to another user, or other users can write in it. Signing in with Apple may not return to Lodra.");
}

QString L10n::folderRefused(const QString& folder, const nerova::ForeignFolder& why) const
{
    using Why = nerova::ForeignFolder::Why;
    switch (why.why) {
    case Why::otherOwner:
        if (LODRA_ZH)
            return folder + QStringLiteral(" 属于另一个用户（uid ") + num(why.owner) + QStringLiteral("）。");
        return folder + QStringLiteral(" belongs to another user (uid ") + num(why.owner) + QStringLiteral(").");
    case Why::openToOthers:
        if (LODRA_ZH)
            return QStringLiteral("所有用户都可以写入 ") + folder + QStringLiteral("。");
        return QStringLiteral("Every user can write in ") + folder + u'.';
    case Why::notFolder:
        break;
    }
    if (LODRA_ZH)
        return folder + QStringLiteral(" 不是一个文件夹（可能是指向别处的链接）。");
    return folder + QStringLiteral(" is not a folder (it may be a link to somewhere else).");
}

QString L10n::folderRefusedWhy(const RefusedFolder& folder) const
{
    using Why = nerova::ForeignFolder::Why;
    const QString path = QString::fromStdString(folder.path.string());
    const QString target = QString::fromStdString(folder.linkTarget.string());
    if (folder.isLink()) {
        if (LODRA_ZH)
            return path + QStringLiteral(" 是指向 ") + target + QStringLiteral(" 的链接。");
        return path + QStringLiteral(" is a link to ") + target + u'.';
    }
    if (folder.why.why == Why::notFolder) {
        if (LODRA_ZH)
            return path + QStringLiteral(" 不是一个文件夹。");
        return path + QStringLiteral(" is not a folder.");
    }
    if (folder.linkTarget.empty())
        return folderRefused(path, folder.why);
    // The data folder, followed through a link: the folder judged is the
    // one it leads to.
    if (folder.why.why == Why::otherOwner) {
        if (LODRA_ZH)
            return path + QStringLiteral(" 指向的 ") + target + QStringLiteral(" 属于另一个用户（uid ") + num(folder.why.owner)
                + QStringLiteral("）。");
        return path + QStringLiteral(" leads to ") + target + QStringLiteral(", which belongs to another user (uid ")
            + num(folder.why.owner) + QStringLiteral(").");
    }
    if (LODRA_ZH)
        return QStringLiteral("所有用户都可以写入 ") + path + QStringLiteral(" 指向的 ") + target + QStringLiteral("。");
    return path + QStringLiteral(" leads to ") + target + QStringLiteral(", which every user can write in.");
}

QString L10n::folderRefusedFix(const RefusedFolder& folder) const
{
    using Why = nerova::ForeignFolder::Why;
    const QString path = QString::fromStdString(folder.path.string());
    switch (folder.why.why) {
    case Why::otherOwner:
        if (LODRA_ZH)
            return QStringLiteral("请把它移到别处（例如改个名字）后重新启动 Lodra，Lodra 会在原处新建一个属于你的文件夹；"
                                  "或者请它的主人（或管理员）把它转交给你的账户，然后重新启动 Lodra。");
        return QStringLiteral("Move it aside (rename it, for example) and start Lodra again: it makes a new folder of "
                              "your own there. Or have its owner (or an administrator) hand it over to your account, "
                              "then start Lodra again.");
    case Why::openToOthers:
        if (LODRA_ZH)
            return QStringLiteral("里面的内容无需移动：用下面的命令取消其他用户的写入权限（同组用户的权限可以保留），"
                                  "然后重新启动 Lodra。");
        return QStringLiteral("Nothing in it needs to move: take the other users' write access away with this command "
                              "(your group may keep its own), then start Lodra again.");
    case Why::notFolder:
        break;
    }
    if (folder.isLink()) {
        const QString target = QString::fromStdString(folder.linkTarget.string());
        if (LODRA_ZH)
            return QStringLiteral("Lodra 只在 ") + path + QStringLiteral(" 本身查找这个文件夹，不会跟随链接。请用文件夹本身替换这个链接（把 ")
                + target + QStringLiteral(" 移到 ") + path + QStringLiteral("），然后重新启动 Lodra。");
        return QStringLiteral("Lodra looks for this folder at ") + path
            + QStringLiteral(" itself and does not follow links there. Put the folder in place of the link (move ")
            + target + QStringLiteral(" to ") + path + QStringLiteral("), then start Lodra again.");
    }
    if (LODRA_ZH)
        return QStringLiteral("Lodra 把这个文件夹放在 ") + path
            + QStringLiteral("。请把那里的东西移到别处，然后重新启动 Lodra，Lodra 会新建这个文件夹。");
    return QStringLiteral("Lodra keeps this folder at ") + path
        + QStringLiteral(". Move what is there aside, then start Lodra again: it makes the folder.");
}

QString L10n::recordsNotShown(const QString& folder) const
{
    if (LODRA_ZH)
        return QStringLiteral("转录记录不会显示，也不会保存：Lodra 没有使用 ") + folder + QStringLiteral("。");
    return QStringLiteral("Your transcripts are not shown or saved: Lodra is not using ") + folder + u'.';
}

namespace {

// "Lodra is not using its records folder (it is a link)." after what did
// not happen ("Not saved", "Not deleted").
QString refusedFolderToast(bool zh, const QString& lead, const RefusedFolder& folder)
{
    using Why = nerova::ForeignFolder::Why;
    const bool data = folder.role == RefusedFolder::Role::data;
    QString why;
    switch (folder.why.why) {
    case Why::otherOwner:
        why = zh ? QStringLiteral("它属于另一个用户") : QStringLiteral("it is another user's");
        break;
    case Why::openToOthers:
        why = zh ? QStringLiteral("所有用户都能写入") : QStringLiteral("every user can write in it");
        break;
    case Why::notFolder:
        if (folder.isLink())
            why = zh ? QStringLiteral("它是一个链接") : QStringLiteral("it is a link");
        else
            why = zh ? QStringLiteral("它不是文件夹") : QStringLiteral("it is not a folder");
        break;
    }
    if (zh)
        return lead + QStringLiteral("：Lodra 没有使用") + (data ? QStringLiteral("数据文件夹") : QStringLiteral("记录文件夹"))
            + QStringLiteral("（") + why + QStringLiteral("）。");
    return lead + QStringLiteral(": Lodra is not using its ")
        + (data ? QStringLiteral("data folder") : QStringLiteral("records folder")) + QStringLiteral(" (") + why
        + QStringLiteral(").");
}

} // namespace

QString L10n::toastSaveRefused(const RefusedFolder& folder) const
{
    return refusedFolderToast(LODRA_ZH, LODRA_ZH ? QStringLiteral("未保存") : QStringLiteral("Not saved"), folder);
}

QString L10n::toastDeleteRefused(const RefusedFolder& folder) const
{
    return refusedFolderToast(LODRA_ZH, LODRA_ZH ? QStringLiteral("未删除") : QStringLiteral("Not deleted"), folder);
}

QString L10n::toastNotMedia(qint64 count, const QString& firstName) const
{
    if (count == 1) {
        if (LODRA_ZH)
            return QStringLiteral("「") + firstName + QStringLiteral("」不是音频或视频文件，未添加");
        return QStringLiteral("“") + firstName + QStringLiteral("” is not an audio or video file; it was not added");
    }
    if (LODRA_ZH)
        return QStringLiteral("有 ") + num(count) + QStringLiteral(" 个文件不是音频或视频，未添加");
    return num(count) + QStringLiteral(" files are not audio or video; they were not added");
}

QString L10n::moduleFault(const nerova::ModuleFileFault& fault) const
{
    using nerova::ModuleFault;
    const QString file = QString::fromStdString(fault.file);
    const bool zh = LODRA_ZH;
    switch (fault.fault) {
    case ModuleFault::missing:
        return zh ? QStringLiteral("缺少 ") + file : file + QStringLiteral(" is missing");
    case ModuleFault::noPermission:
        return zh ? QStringLiteral("没有读取 ") + file + QStringLiteral(" 的权限")
                  : file + QStringLiteral(" may not be read");
    case ModuleFault::unreadable:
        return zh ? QStringLiteral("无法读取 ") + file : file + QStringLiteral(" cannot be read");
    case ModuleFault::notRegularFile:
        return zh ? file + QStringLiteral(" 不是文件") : file + QStringLiteral(" is not a file");
    case ModuleFault::empty:
        return zh ? file + QStringLiteral(" 是空文件") : file + QStringLiteral(" is empty");
    case ModuleFault::cutShort:
        if (fault.needed == 0)
            return zh ? file + QStringLiteral(" 不完整") : file + QStringLiteral(" is cut short");
        if (zh) {
            return file + QStringLiteral(" 不完整，只有 ") + num(static_cast<qint64>(fault.length))
                   + QStringLiteral(" 字节，应有 ") + num(static_cast<qint64>(fault.needed)) + QStringLiteral(" 字节");
        }
        return file + QStringLiteral(" is cut short, ") + num(static_cast<qint64>(fault.length)) + QStringLiteral(" of ")
               + num(static_cast<qint64>(fault.needed)) + QStringLiteral(" bytes");
    case ModuleFault::notLibrary:
        return zh ? file + QStringLiteral(" 不是程序库") : file + QStringLiteral(" is not a library");
    case ModuleFault::otherMachine:
        return zh ? file + QStringLiteral(" 是为另一种计算机制作的")
                  : file + QStringLiteral(" is made for another kind of computer");
    case ModuleFault::noInterfaceStamp:
        return zh ? file + QStringLiteral(" 不属于这个版本的 Lodra")
                  : file + QStringLiteral(" is not from this version of Lodra");
    case ModuleFault::otherInterface:
        return zh ? file + QStringLiteral(" 来自另一个版本的 Lodra")
                  : file + QStringLiteral(" is from another version of Lodra");
    case ModuleFault::cannotLoad:
        return zh ? file + QStringLiteral(" 无法载入") : file + QStringLiteral(" cannot be loaded");
    case ModuleFault::noEntry:
        return zh ? file + QStringLiteral(" 不是 Lodra 需要的组件")
                  : file + QStringLiteral(" is not the part Lodra needs");
    }
    return file;
}

namespace {

// "Part of Lodra cannot be used (<fault>), so <what fails>; reinstalling
// Lodra should fix this", naming the part in Chinese.
QString moduleUnusable(bool zh, const QString& fault, const char* zhPart, const char* zhEffect, const char* enEffect)
{
    if (zh) {
        return QStringLiteral("Lodra 的") + QString::fromUtf8(zhPart) + QStringLiteral("组件无法使用（") + fault
               + QStringLiteral("），") + QString::fromUtf8(zhEffect) + QStringLiteral("；重新安装 Lodra 应可解决");
    }
    return QStringLiteral("Part of Lodra cannot be used (") + fault + QStringLiteral("), so ") + QString::fromUtf8(enEffect)
           + QStringLiteral("; reinstalling Lodra should fix this");
}

} // namespace

QString L10n::inputsModuleUnusable(const nerova::ModuleFileFault& fault) const
{
    return moduleUnusable(LODRA_ZH, moduleFault(fault), "设备列表", "无法列出麦克风", "microphones cannot be listed");
}

QString L10n::playbackModuleUnusable(const nerova::ModuleFileFault& fault) const
{
    return moduleUnusable(LODRA_ZH, moduleFault(fault), "播放", "无法播放录音", "recordings cannot be played");
}

#undef LODRA_ZH

} // namespace lodra
