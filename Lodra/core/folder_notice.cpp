#include "Lodra/core/folder_notice.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

namespace lodra {

FolderNotice::FolderNotice(UiTexts& texts, Feedback& feedback, QObject* parent)
    : QObject(parent)
    , texts_(texts)
    , feedback_(feedback)
{
    connect(&texts_, &UiTexts::languageChanged, this, [this] {
        if (showing())
            emit changed();
    });
}

FolderNotice::Kind FolderNotice::kindOf(RefusedFolder::Role role)
{
    switch (role) {
    case RefusedFolder::Role::data:
    case RefusedFolder::Role::records: return records;
    case RefusedFolder::Role::settings: return settings;
    case RefusedFolder::Role::sessions: break;
    }
    return sessions;
}

void FolderNotice::tell(const RefusedFolder& folder, bool quietly)
{
    Told& slot = told_[kindOf(folder.role)];
    // What start-up found is what the screens and the saves name since.
    if (slot.folder && slot.atStartUp && quietly)
        return;
    const Told* before = showing();
    slot.folder = folder;
    slot.closed = quietly;
    slot.atStartUp = !quietly;
    if (before || showing())
        emit changed();
}

void FolderNotice::setSessionsKept(bool kept)
{
    if (std::exchange(sessionsKept_, kept) != kept && showing())
        emit changed();
}

void FolderNotice::explain(RefusedFolder::Role role)
{
    Told& slot = told_[kindOf(role)];
    if (!slot.folder || !slot.closed)
        return;
    slot.closed = false;
    emit changed();
}

const FolderNotice::Told* FolderNotice::showing() const
{
    for (const Told& slot : told_) {
        if (slot.folder && !slot.closed)
            return &slot;
    }
    return nullptr;
}

std::optional<RefusedFolder> FolderNotice::current() const
{
    const Told* slot = showing();
    return slot ? slot->folder : std::nullopt;
}

std::optional<RefusedFolder> FolderNotice::told(RefusedFolder::Role role) const
{
    return told_[kindOf(role)].folder;
}

QString FolderNotice::text() const
{
    const auto folder = current();
    return folder ? texts_.strings().folderRefusedWhy(*folder) : QString();
}

QString FolderNotice::advice() const
{
    const auto folder = current();
    if (!folder)
        return {};
    const L10n& t = texts_.strings();
    QString effect;
    switch (folder->role) {
    case RefusedFolder::Role::data: effect = t.folderRefusedDataEffect; break;
    case RefusedFolder::Role::records:
        // A live session is kept only where its journal can be written.
        effect = sessionsKept_ ? t.folderRefusedRecordsEffect : t.folderRefusedDataEffect;
        break;
    case RefusedFolder::Role::sessions: effect = t.folderRefusedSessionsEffect; break;
    case RefusedFolder::Role::settings: effect = t.folderRefusedSettingsEffect; break;
    }
    return effect + QStringLiteral("\n\n") + t.folderRefusedFix(*folder);
}

QString FolderNotice::command() const
{
    const auto folder = current();
    return folder ? QString::fromStdString(refusalCommand(*folder)) : QString();
}

void FolderNotice::dismiss()
{
    Told* slot = const_cast<Told*>(showing());
    if (!slot)
        return;
    slot->closed = true;
    emit changed();
}

void FolderNotice::copyCommand()
{
    const QString line = command();
    if (line.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(line);
    feedback_.toast(texts_.strings().toastCommandCopied);
}

} // namespace lodra
