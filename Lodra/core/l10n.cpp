#include "Lodra/core/l10n.h"

#include "Lodra/core/app_info.h"
#include "Lodra/core/module_fault_words.h"

namespace lodra {
namespace {

// Plain decimal digits with a leading "-" when negative, no grouping.
QString num(qint64 n)
{
    return QString::number(n);
}

// "1 second", "2 seconds".
QString enSeconds(qint64 n)
{
    return num(n) + (n == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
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

QString L10n::toastModelCheckTookLong(const QString& modelName) const
{
    if (LODRA_ZH)
        return QStringLiteral("检查 ") + modelName + QStringLiteral(" 模型用时过长（电脑正忙），下次使用时会重新检查");
    return QStringLiteral("Checking the ") + modelName
        + QStringLiteral(" model took too long (the computer is busy); it is checked again when next used");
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
                    + (c.recordingsCause ? QStringLiteral("（") + diskCauseWhat(*c.recordingsCause) + QStringLiteral("）")
                                         : QStringLiteral("（写入失败）"))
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
            if (c.keptCause)
                text += QStringLiteral("（") + diskCauseWhat(*c.keptCause) + QStringLiteral("）");
            text += QStringLiteral("，已保留，下次启动时再试");
        }
        if (const qint64 b = c.putOffBusy; b > 0) {
            const QString later = c.retryMinutes >= 60 ? QStringLiteral("在 ") + num(c.retryMinutes / 60) + QStringLiteral(" 小时后")
                : c.retryMinutes >= 1                   ? QStringLiteral("在 ") + num(c.retryMinutes) + QStringLiteral(" 分钟后")
                                                        : QStringLiteral("稍后");
            if (n > 0 || k > 0)
                text += QStringLiteral("；还有 ") + num(b) + QStringLiteral(" 段暂未能恢复");
            else
                text += (b == 1 ? QStringLiteral("一段") : num(b) + QStringLiteral(" 段"))
                    + QStringLiteral("未完成的实时转录暂未能恢复");
            text += (b == 1 ? QStringLiteral("：电脑太忙，没能及时检查它所用的模型。Lodra 会")
                            : QStringLiteral("：电脑太忙，没能及时检查它们所用的模型。Lodra 会"))
                + later + QStringLiteral("再试");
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
            const QString why = c.recordingsCause ? QStringLiteral(" (") + diskCauseWhat(*c.recordingsCause) + u')'
                                                  : QStringLiteral(" (it could not be written)");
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
        const QString why = c.keptCause ? QStringLiteral(" (") + diskCauseWhat(*c.keptCause) + u')' : QString();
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
    if (const qint64 b = c.putOffBusy; b > 0) {
        const QString later = c.retryMinutes >= 60
            ? (c.retryMinutes < 120 ? QStringLiteral("an hour") : num(c.retryMinutes / 60) + QStringLiteral(" hours"))
            : c.retryMinutes < 1 ? QStringLiteral("a moment")
            : (c.retryMinutes == 1 ? QStringLiteral("a minute") : num(c.retryMinutes) + QStringLiteral(" minutes"));
        if (n > 0 || k > 0)
            text += (b == 1 ? QStringLiteral("; one more could not be recovered yet")
                            : QStringLiteral("; ") + num(b) + QStringLiteral(" more could not be recovered yet"));
        else
            text += b == 1 ? QStringLiteral("An unfinished live transcript could not be recovered yet")
                           : num(b) + QStringLiteral(" unfinished live transcripts could not be recovered yet");
        text += (b == 1 ? QStringLiteral(": the computer was too busy to check its model in time. Lodra tries again in ")
                        : QStringLiteral(": the computer was too busy to check their model in time. Lodra tries again in "))
            + later;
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

namespace {

// "another user, nobody (uid 65534)": the account's name where the system
// knows one, and its number.
QString anotherUser(bool zh, uid_t uid)
{
    const QString name = accountName(uid);
    if (zh)
        return QStringLiteral("另一个用户") + (name.isEmpty() ? QString() : QStringLiteral(" ") + name)
            + QStringLiteral("（uid ") + num(uid) + QStringLiteral("）");
    return QStringLiteral("another user") + (name.isEmpty() ? QString() : QStringLiteral(", ") + name)
        + QStringLiteral(" (uid ") + num(uid) + u')';
}

} // namespace

QString L10n::folderRefused(const QString& folder, const nerova::ForeignFolder& why) const
{
    using Why = nerova::ForeignFolder::Why;
    const QString at = QString::fromStdString(why.at.string());
    switch (why.why) {
    case Why::otherOwner: {
        const QString owner = anotherUser(LODRA_ZH, why.owner);
        // The link is what is the other user's, not the folder it leads to.
        if (why.link && at.isEmpty()) {
            if (LODRA_ZH)
                return folder + QStringLiteral(" 是") + owner + QStringLiteral("的链接。");
            return folder + QStringLiteral(" is a link that belongs to ") + owner + u'.';
        }
        if (why.link) {
            if (LODRA_ZH)
                return folder + QStringLiteral(" 经过的链接 ") + at + QStringLiteral(" 属于") + owner + QStringLiteral("。");
            return folder + QStringLiteral(" leads through ") + at + QStringLiteral(", a link that belongs to ") + owner + u'.';
        }
        if (!at.isEmpty()) {
            if (LODRA_ZH)
                return folder + QStringLiteral(" 指向的 ") + at + QStringLiteral(" 属于") + owner + QStringLiteral("。");
            return folder + QStringLiteral(" leads to ") + at + QStringLiteral(", which belongs to ") + owner + u'.';
        }
        if (LODRA_ZH)
            return folder + QStringLiteral(" 属于") + owner + QStringLiteral("。");
        return folder + QStringLiteral(" belongs to ") + owner + u'.';
    }
    case Why::openToOthers:
        if (!at.isEmpty()) {
            if (LODRA_ZH)
                return QStringLiteral("所有用户都可以写入 ") + folder + QStringLiteral(" 指向的 ") + at + QStringLiteral("。");
            return folder + QStringLiteral(" leads to ") + at + QStringLiteral(", which every user can write in.");
        }
        if (LODRA_ZH)
            return QStringLiteral("所有用户都可以写入 ") + folder + QStringLiteral("。");
        return QStringLiteral("Every user can write in ") + folder + u'.';
    case Why::notFolder:
        break;
    }
    if (!at.isEmpty()) {
        if (LODRA_ZH)
            return folder + QStringLiteral(" 指向的 ") + at + QStringLiteral(" 不是一个文件夹。");
        return folder + QStringLiteral(" leads to ") + at + QStringLiteral(", which is not a folder.");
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
    if (folder.why.why == Why::notFolder && folder.why.at.empty()) {
        if (LODRA_ZH)
            return path + QStringLiteral(" 不是一个文件夹。");
        return path + QStringLiteral(" is not a folder.");
    }
    return folderRefused(path, folder.why);
}

QString L10n::folderRefusedFix(const RefusedFolder& folder) const
{
    using Why = nerova::ForeignFolder::Why;
    const QString path = QString::fromStdString(folder.path.string());
    // The home Lodra makes its folder in: not to be moved, but handed over
    // or not used.
    if (folder.home && folder.why.why != Why::openToOthers) {
        const QString variable = folder.role == RefusedFolder::Role::settings ? QStringLiteral("XDG_CONFIG_HOME")
                                                                              : QStringLiteral("XDG_DATA_HOME");
        if (LODRA_ZH)
            return QStringLiteral("Lodra 在 ") + path + QStringLiteral("（") + variable
                + QStringLiteral("）里建立自己的文件夹，而它不归你所有。请它的主人（或管理员）把它转交给你的账户，或者把 ")
                + variable + QStringLiteral(" 设为你自己的文件夹，然后重新启动 Lodra。");
        return QStringLiteral("Lodra makes its folder in ") + path + QStringLiteral(" (") + variable
            + QStringLiteral("), which is not yours. Have its owner (or an administrator) hand it over to your "
                             "account, or set ")
            + variable + QStringLiteral(" to a folder of your own, then start Lodra again.");
    }
    switch (folder.why.why) {
    case Why::otherOwner:
        // Another user's link: moving it aside leaves what it leads to as it is.
        if (folder.why.link && folder.why.at.empty()) {
            if (LODRA_ZH)
                return QStringLiteral("请把这个链接移到别处（例如改个名字；它指向的文件夹不受影响），然后重新启动 Lodra，"
                                      "Lodra 会在原处新建一个属于你的文件夹。");
            return QStringLiteral("Move the link aside (rename it, for example; the folder it leads to stays as it is) "
                                  "and start Lodra again: it makes a new folder of your own there.");
        }
        if (folder.why.link) {
            if (LODRA_ZH)
                return QStringLiteral("请让 ") + path
                    + QStringLiteral(" 不再经过另一个用户的链接，或者把它移到别处（例如改个名字），然后重新启动 Lodra，"
                                     "Lodra 会在原处新建一个属于你的文件夹。");
            return QStringLiteral("Point ") + path
                + QStringLiteral(" somewhere not reached through another user's link, or move it aside (rename it, "
                                 "for example) and start Lodra again: it makes a new folder of your own there.");
        }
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
        // While the link stands, a move to its name moves the folder into
        // the one it leads to: the link goes first.
        if (LODRA_ZH)
            return QStringLiteral("Lodra 只在 ") + path + QStringLiteral(" 本身查找这个文件夹，不会跟随链接。请先删除这个链接（只删除链接，")
                + target + QStringLiteral(" 不受影响），再把 ") + target + QStringLiteral(" 移到 ") + path
                + QStringLiteral("，然后重新启动 Lodra。");
        return QStringLiteral("Lodra looks for this folder at ") + path
            + QStringLiteral(" itself and does not follow links there. Remove the link first (only the link goes; ")
            + target + QStringLiteral(" stays as it is), then move ") + target + QStringLiteral(" to ") + path
            + QStringLiteral(" and start Lodra again.");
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

QString L10n::sessionsNotKept(const QString& folder) const
{
    if (LODRA_ZH)
        return QStringLiteral("实时转录不保留录音，Lodra 崩溃时也无法恢复：Lodra 没有使用 ") + folder + QStringLiteral("。");
    return QStringLiteral("Live sessions keep no recording and are lost if Lodra crashes: Lodra is not using ") + folder
        + u'.';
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
        if (folder.why.link && folder.why.at.empty())
            why = zh ? QStringLiteral("它是另一个用户的链接") : QStringLiteral("it is another user's link");
        else if (folder.why.link)
            why = zh ? QStringLiteral("它经过另一个用户的链接") : QStringLiteral("it leads through another user's link");
        else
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
    return QString::fromStdString(moduleFaultWords(fault, LODRA_ZH));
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

QString L10n::srcUnavailableHint(const std::optional<nerova::ModuleFileFault>& fault) const
{
    if (LODRA_ZH) {
        return QStringLiteral("Lodra 的设备列表组件无法使用") + (fault ? QStringLiteral("：") + moduleFault(*fault) : QString())
               + QStringLiteral(" · 重新安装 Lodra 应可解决");
    }
    return QStringLiteral("Part of Lodra that lists devices cannot be used")
           + (fault ? QStringLiteral(": ") + moduleFault(*fault) : QString())
           + QStringLiteral(" · reinstalling Lodra should fix this");
}

QString L10n::playUnavailable(const std::optional<nerova::ModuleFileFault>& fault) const
{
    if (LODRA_ZH) {
        return QStringLiteral("无法播放：") + (fault ? moduleFault(*fault) : QStringLiteral("播放组件无法使用"))
               + QStringLiteral("，请重新安装 Lodra");
    }
    return QStringLiteral("Cannot play: ")
           + (fault ? moduleFault(*fault) : QStringLiteral("the playback component cannot be used"))
           + QStringLiteral(" — reinstall Lodra");
}

QString L10n::toastDiarNeedsEngines(const std::optional<nerova::ModuleFileFault>& fault) const
{
    const QString why = fault ? moduleFault(*fault) : QString();
    if (LODRA_ZH) {
        return QStringLiteral("Lodra 的引擎组件无法使用") + (fault ? QStringLiteral("（") + why + QStringLiteral("）") : QString())
               + QStringLiteral("，无法获取说话人分离组件（约 45 MB），转录不区分说话人；重新安装 Lodra 后，下次启动时会自动获取");
    }
    return QStringLiteral("Speaker separation (~45 MB) can't be fetched while Lodra's engine components cannot be used")
           + (fault ? QStringLiteral(" (") + why + QStringLiteral(")") : QString())
           + QStringLiteral(" — transcripts go without speakers; once Lodra is reinstalled, it is fetched at the next start");
}

QString L10n::launchProcess(qint64 pid) const
{
    if (pid <= 0)
        return LODRA_ZH ? QStringLiteral("另一个进程") : QStringLiteral("another process");
    return (LODRA_ZH ? QStringLiteral("进程 ") : QStringLiteral("process ")) + num(pid);
}

QString L10n::launchStillClosing(const QString& process, qint64 seconds) const
{
    if (LODRA_ZH)
        return QStringLiteral("正在退出的 Lodra（") + process + QStringLiteral("）过了 ") + num(seconds)
            + QStringLiteral(" 秒仍未结束，所以这次没有打开窗口。请稍后再打开 Lodra；如果再次发生，请结束") + process
            + QStringLiteral("。");
    return QStringLiteral("The Lodra that was closing (") + process + QStringLiteral(") has not ended after ") + enSeconds(seconds)
        + QStringLiteral(", so this launch opened no window. Open Lodra again in a moment; if this happens again, end ")
        + process + QStringLiteral(".");
}

QString L10n::launchNoAnswer(const QString& process, qint64 seconds) const
{
    if (LODRA_ZH)
        return QStringLiteral("Lodra 正在运行（") + process + QStringLiteral("），但 ") + num(seconds)
            + QStringLiteral(" 秒内没有回应，所以无法显示它的窗口。请稍后再打开 Lodra；如果仍没有回应，请结束") + process
            + QStringLiteral("，然后重新打开 Lodra。");
    return QStringLiteral("Lodra is running (") + process + QStringLiteral(") but has not answered in ") + enSeconds(seconds)
        + QStringLiteral(", so its window could not be shown. Open Lodra again in a moment; if it still does not answer, end ")
        + process + QStringLiteral(" and open Lodra again.");
}

QString L10n::launchUnheard(const QString& process) const
{
    if (LODRA_ZH)
        return QStringLiteral("Lodra 正在运行（") + process
            + QStringLiteral("），但无法与它联系：它没有在接收其他启动的请求。请从托盘图标打开它的窗口，或退出它后重新打开 Lodra。");
    return QStringLiteral("Lodra is running (") + process
        + QStringLiteral(") but cannot be reached: it does not listen for other launches. Bring its window back from the tray icon, or quit it and open Lodra again.");
}

QString L10n::launchAnotherUser(const QString& folder, const QString& process) const
{
    if (LODRA_ZH)
        return QStringLiteral("另一个用户的 Lodra（") + process + QStringLiteral("）正在使用 ") + folder
            + QStringLiteral("。两个用户的 Lodra 不能共用一个文件夹：每个用户都需要自己的数据文件夹。");
    return QStringLiteral("Another user's Lodra (") + process + QStringLiteral(") is using ") + folder
        + QStringLiteral(". Two users' Lodra cannot share one folder: each user needs a data folder of their own.");
}

QString L10n::launchRuntimeFolder(const QString& folder, const RuntimeFolderTrouble& why) const
{
    using Kind = RuntimeFolderTrouble::Kind;
    const QString where = folder.isEmpty() ? QStringLiteral("$XDG_RUNTIME_DIR") : folder;
    const bool zh = LODRA_ZH;
    QString reason;
    switch (why.kind) {
    case Kind::missing:
        reason = zh ? QStringLiteral("这个会话没有只属于你的运行时文件夹（XDG_RUNTIME_DIR 没有设置？）。请从桌面会话中启动 Lodra")
                    : QStringLiteral("this session has no runtime folder of your own (is XDG_RUNTIME_DIR set?). Start Lodra from a desktop session");
        break;
    case Kind::cannotCreate:
        reason = (zh ? QStringLiteral("无法建立它：") : QStringLiteral("it cannot be made: ")) + diskCauseWords(why.cause);
        break;
    case Kind::notFolder:
        reason = zh ? QStringLiteral("它不是一个文件夹。请把它移到别处，然后重新打开 Lodra")
                    : QStringLiteral("it is not a folder. Move it aside, then open Lodra again");
        break;
    case Kind::otherOwner:
        reason = zh ? QStringLiteral("它属于另一个用户。请把它移到别处，然后重新打开 Lodra")
                    : QStringLiteral("it belongs to another user. Move it aside, then open Lodra again");
        break;
    case Kind::openToOthers:
        reason = zh ? QStringLiteral("其他用户也能进入它。请让它只归你使用（chmod 700 ") + folder
                + QStringLiteral("），然后重新打开 Lodra")
                    : QStringLiteral("other users can reach into it. Make it yours alone (chmod 700 ") + folder
                + QStringLiteral("), then open Lodra again");
        break;
    case Kind::noLock:
        reason = (zh ? QStringLiteral("无法在其中建立锁文件：") : QStringLiteral("no lock file can be made in it: "))
            + diskCauseWords(why.cause);
        break;
    case Kind::none:
        reason = zh ? QStringLiteral("原因已记录在 Lodra 的日志中") : QStringLiteral("Lodra's log says why");
        break;
    }
    if (zh)
        return QStringLiteral("Lodra 无法使用 ") + where + QStringLiteral("（其他启动通过它找到正在运行的 Lodra）：") + reason
            + QStringLiteral("。");
    return QStringLiteral("Lodra cannot use ") + where + QStringLiteral(", where other launches find the running Lodra: ")
        + reason + u'.';
}

#undef LODRA_ZH

} // namespace lodra
