// The words of a disk that did not take a write, by its cause, and of the
// transcripts that are therefore not on disk: what a save and a session say,
// the transcript's page, the quit's question and its notice. The system's own
// text (strerror) is never part of them: it goes to the log.
#include "Lodra/core/l10n.h"

namespace lodra {

namespace {

QString num(qint64 n)
{
    return QString::number(n);
}

struct CauseWords {
    const char* zhWhat;
    const char* zhAdvice;
    const char* enWhat;
    const char* enAdvice;
};

CauseWords causeWords(nerova::DiskCause cause, DiskFolder folder = DiskFolder::data)
{
    using C = nerova::DiskCause;
    const bool settings = folder == DiskFolder::settings;
    const bool chosen = folder == DiskFolder::chosen;
    switch (cause) {
    case C::noSpace:
        return {"磁盘已满", "请释放一些空间", "the disk is full", "free some space on it"};
    case C::noFreeFiles:
        return {"磁盘上的文件数已达上限，但空间仍有剩余", "请删除不需要的文件，尤其是大量的小文件",
                "the disk cannot hold any more files, though it has space left",
                "delete files you no longer need, above all large numbers of small ones"};
    case C::readOnly:
        return {"磁盘是只读的", "系统可能在磁盘出错后把它设为只读：请检查磁盘，或重新以可写方式挂载",
                "the disk is read-only",
                "the system may have made the disk read-only after an error: check it, or mount it again with write access"};
    case C::ioError:
        return {"磁盘读写出错", "磁盘可能正在损坏：请先复制或导出重要内容，再检查磁盘",
                "the disk reported an error reading or writing",
                "the disk may be failing: copy or export what matters first, then check it"};
    case C::noPermission:
        if (chosen)
            return {"Lodra 没有在所选文件夹中写入的权限", "请换一个文件夹，或检查它的所有者与权限",
                    "Lodra is not allowed to write in the folder you chose", "choose another, or check its owner and permissions"};
        if (settings)
            return {"Lodra 没有在设置文件夹中写入的权限", "请检查该文件夹的所有者与权限",
                    "Lodra is not allowed to write in its settings folder", "check the folder's owner and permissions"};
        return {"Lodra 没有在数据文件夹中写入的权限", "请检查该文件夹的所有者与权限",
                "Lodra is not allowed to write in its data folder", "check the folder's owner and permissions"};
    case C::nameTaken:
        if (chosen)
            return {"所选的名字已被一个文件夹占用", "请换一个名字", "a folder already has the name you chose",
                    "choose another name"};
        if (settings)
            return {"Lodra 要写入的位置已被别的文件或文件夹占用", "请把 Lodra 设置文件夹中不属于它的文件或文件夹移走",
                    "something else is where Lodra writes it: a folder at a file's name, or a file at a folder's",
                    "move what does not belong in Lodra's settings folder aside"};
        return {"Lodra 要写入的位置已被别的文件或文件夹占用", "请把 Lodra 数据文件夹中不属于它的文件或文件夹移走",
                "something else is where Lodra writes it: a folder at a file's name, or a file at a folder's",
                "move what does not belong in Lodra's data folder aside"};
    case C::other:
        break;
    }
    return {"磁盘没有接受写入", "原因已记录在 Lodra 的日志中", "the disk did not take the write",
            "Lodra's log says why"};
}

} // namespace

#define LODRA_ZH (language == UILanguage::zh)

QString L10n::diskCauseWhat(nerova::DiskCause cause, DiskFolder folder) const
{
    const CauseWords w = causeWords(cause, folder);
    return QString::fromUtf8(LODRA_ZH ? w.zhWhat : w.enWhat);
}

QString L10n::diskCauseWords(nerova::DiskCause cause, DiskFolder folder) const
{
    const CauseWords w = causeWords(cause, folder);
    if (LODRA_ZH)
        return QString::fromUtf8(w.zhWhat) + QStringLiteral("，") + QString::fromUtf8(w.zhAdvice);
    return QString::fromUtf8(w.enWhat) + QStringLiteral(" — ") + QString::fromUtf8(w.enAdvice);
}

QString L10n::saveFailed(nerova::DiskCause cause) const
{
    return toastSaveFailed + (LODRA_ZH ? QStringLiteral("：") : QStringLiteral(": ")) + diskCauseWords(cause);
}

QString L10n::sessionAtRisk(nerova::DiskCause cause) const
{
    const CauseWords w = causeWords(cause);
    if (LODRA_ZH)
        return QStringLiteral("无法写入磁盘：") + QString::fromUtf8(w.zhWhat)
            + QStringLiteral("。本次转录暂存在内存中，写入恢复前请勿关机；") + QString::fromUtf8(w.zhAdvice);
    return QStringLiteral("Can't write the session to the disk: ") + QString::fromUtf8(w.enWhat)
        + QStringLiteral(". The session is kept in memory until it can be written — ") + QString::fromUtf8(w.enAdvice);
}

QString L10n::unsavedWhy(nerova::DiskCause cause) const
{
    const CauseWords w = causeWords(cause);
    if (LODRA_ZH)
        return QStringLiteral("原因：") + QString::fromUtf8(w.zhWhat) + QStringLiteral("。") + QString::fromUtf8(w.zhAdvice)
            + QStringLiteral("。");
    QString what = QString::fromUtf8(w.enWhat);
    QString advice = QString::fromUtf8(w.enAdvice);
    what[0] = what[0].toUpper();
    advice[0] = advice[0].toUpper();
    return QStringLiteral("Why: ") + what + QStringLiteral(". ") + advice + u'.';
}

QString L10n::settingsNotSaved(nerova::DiskCause cause) const
{
    const CauseWords w = causeWords(cause, DiskFolder::settings);
    if (LODRA_ZH)
        return toastSettingsNotSaved + QStringLiteral("：") + QString::fromUtf8(w.zhWhat) + QStringLiteral("。")
            + QString::fromUtf8(w.zhAdvice) + QStringLiteral("；磁盘可写后会自动保存");
    return toastSettingsNotSaved + QStringLiteral(": ") + QString::fromUtf8(w.enWhat) + QStringLiteral(" — ")
        + QString::fromUtf8(w.enAdvice) + QStringLiteral("; they're saved as soon as the disk allows");
}

QString L10n::settingsLostAtQuitWhy(nerova::DiskCause cause) const
{
    const CauseWords w = causeWords(cause, DiskFolder::settings);
    if (LODRA_ZH)
        return QStringLiteral("Lodra 退出时有设置更改未能保存：") + QString::fromUtf8(w.zhWhat) + QStringLiteral("，")
            + QString::fromUtf8(w.zhAdvice) + QStringLiteral("。之后请重新打开 Lodra 再改一次。");
    return QStringLiteral("Lodra quit before a settings change could be saved: ") + QString::fromUtf8(w.enWhat)
        + QStringLiteral(" — ") + QString::fromUtf8(w.enAdvice) + QStringLiteral(". Open Lodra and make the change again.");
}

QString L10n::exportFailed(nerova::DiskCause cause) const
{
    const CauseWords w = causeWords(cause, DiskFolder::chosen);
    if (LODRA_ZH)
        return QStringLiteral("导出失败：") + QString::fromUtf8(w.zhWhat) + QStringLiteral("，") + QString::fromUtf8(w.zhAdvice);
    return QStringLiteral("Export failed: ") + QString::fromUtf8(w.enWhat) + QStringLiteral(" — ") + QString::fromUtf8(w.enAdvice);
}

QString L10n::toastRecordingNotSaved(std::optional<nerova::DiskCause> why, bool kept) const
{
    if (LODRA_ZH)
        return QStringLiteral("转录已保存，但录音未能保存")
            + (why ? QStringLiteral("（") + diskCauseWhat(*why) + QStringLiteral("）") : QStringLiteral("（写入失败）"))
            + (kept ? QStringLiteral("。录音已暂存，下次启动 Lodra 时会补上") : QStringLiteral("，这段录音没有保留"));
    return QStringLiteral("The transcript is saved without its recording")
        + (why ? QStringLiteral(" (") + diskCauseWhat(*why) + u')' : QStringLiteral(" (it could not be written)"))
        + (kept ? QStringLiteral(". The recording is kept and added when Lodra next starts")
                : QStringLiteral("; the recording is not kept"));
}

QString L10n::toastSavedLate(qint64 count) const
{
    if (LODRA_ZH)
        return count == 1 ? QStringLiteral("此前未能保存的转录现已保存")
                          : QStringLiteral("此前未能保存的 ") + num(count) + QStringLiteral(" 条转录现已保存");
    return count == 1 ? QStringLiteral("The transcript that could not be saved before is saved now")
                      : num(count) + QStringLiteral(" transcripts that could not be saved before are saved now");
}

QString L10n::quitAskBody(qint64 count, std::optional<nerova::DiskCause> why) const
{
    if (LODRA_ZH) {
        const QString cause = why ? QStringLiteral("（") + QString::fromUtf8(causeWords(*why).zhWhat) + QStringLiteral("）")
                                  : QString();
        return (count == 1 ? QStringLiteral("有一条转录") : QStringLiteral("有 ") + num(count) + QStringLiteral(" 条转录"))
            + QStringLiteral("没有保存到磁盘") + cause + QStringLiteral("，现在退出就没有了。请先重新保存，或复制、导出。");
    }
    const QString cause = why ? QStringLiteral(" (") + QString::fromUtf8(causeWords(*why).enWhat) + u')' : QString();
    if (count == 1)
        return QStringLiteral("A transcript is not saved on disk") + cause
            + QStringLiteral(". If you quit now, it is gone — save it again, copy or export it first.");
    return num(count) + QStringLiteral(" transcripts are not saved on disk") + cause
        + QStringLiteral(". If you quit now, they are gone — save them again, copy or export them first.");
}

QString L10n::unsavedAtQuit(qint64 lost, qint64 kept, std::optional<nerova::DiskCause> why) const
{
    QString text;
    if (LODRA_ZH) {
        if (lost > 0)
            text += QStringLiteral("Lodra 退出时有") + (lost == 1 ? QStringLiteral("一条") : QStringLiteral(" ") + num(lost) + QStringLiteral(" 条"))
                + QStringLiteral("转录没有保存到磁盘，已经没有了。");
        if (kept > 0)
            text += (kept == 1 ? QStringLiteral("有一段") : QStringLiteral("有 ") + num(kept) + QStringLiteral(" 段"))
                + QStringLiteral("实时转录还没有保存，已暂存，之后启动 Lodra 且可以写入时会保存。");
        if (!text.isEmpty() && why)
            text += unsavedWhy(*why);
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
    if (!text.isEmpty() && why)
        text += QStringLiteral(" ") + unsavedWhy(*why);
    return text;
}

#undef LODRA_ZH

} // namespace lodra
