// The one-time bootstrap and the one-second tick.
#include "Lodra/app/app_store.h"

#include "Lodra/core/toaster.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

namespace lodra {

std::optional<AppStore::RefusedFolder> AppStore::findRefusedFolder(const std::filesystem::path& dataRoot)
{
    using Role = RefusedFolder::Role;
    // The data folder may be a link of the user's (moved to another disk);
    // the folders inside are the application's own making and never links.
    if (auto refused = refusedFolderAt(Role::data, dataRoot))
        return refused;
    for (const auto& [role, name] : {std::pair{Role::records, "Records"}, std::pair{Role::sessions, "Sessions"}}) {
        if (auto refused = refusedFolderAt(role, dataRoot, dataRoot / name))
            return refused;
    }
    return std::nullopt;
}

std::optional<AppStore::RefusedFolder> AppStore::noticeFolder() const
{
    if (refusedFolder_ && refusedFolder_->role != RefusedFolder::Role::sessions)
        return refusedFolder_;
    if (library_ && library_->unusedFolder())
        return library_->unusedFolder();
    return refusedFolder_;
}

QString AppStore::folderRefusal() const
{
    const auto folder = noticeFolder();
    if (!folder || refusalDismissed_)
        return {};
    return strings().folderRefusedWhy(*folder);
}

QString AppStore::folderRefusalAdvice() const
{
    const auto folder = noticeFolder();
    if (!folder || refusalDismissed_)
        return {};
    const L10n& t = strings();
    QString effect;
    switch (folder->role) {
    case RefusedFolder::Role::data: effect = t.folderRefusedDataEffect; break;
    case RefusedFolder::Role::records:
        // A live session is kept only where its journal can be written.
        effect = sessionsKeepLive_ ? t.folderRefusedRecordsEffect : t.folderRefusedDataEffect;
        break;
    case RefusedFolder::Role::sessions: effect = t.folderRefusedSessionsEffect; break;
    }
    return effect + QStringLiteral("\n\n") + t.folderRefusedFix(*folder);
}

QString AppStore::folderRefusalCommand() const
{
    const auto folder = noticeFolder();
    if (!folder || refusalDismissed_ || folder->why.why != nerova::ForeignFolder::Why::openToOthers)
        return {};
    // Only the others' write access: a group may write in the folder.
    return QString::fromStdString("chmod o-w " + shellQuoted(folder->path));
}

void AppStore::dismissFolderRefusal()
{
    if (!noticeFolder() || std::exchange(refusalDismissed_, true))
        return;
    emit folderRefusalChanged();
}

void AppStore::showFolderRefusal()
{
    if (!noticeFolder() || !std::exchange(refusalDismissed_, false))
        return;
    emit folderRefusalChanged();
}

void AppStore::copyFolderRefusalCommand()
{
    const QString command = folderRefusalCommand();
    if (command.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(command);
    showToast(strings().toastCommandCopied);
}

void AppStore::holdBootstrap()
{
    bootstrapHeld_ = true;
}

void AppStore::releaseBootstrap()
{
    if (!std::exchange(bootstrapHeld_, false))
        return;
    if (std::exchange(recordsLoadHeld_, false))
        library_->loadInBackground();
    if (std::exchange(bootstrapAsked_, false))
        bootstrap();
}

void AppStore::bootstrap()
{
    if (bootstrapped_)
        return;
    if (bootstrapHeld_) {
        bootstrapAsked_ = true;
        return;
    }
    bootstrapped_ = true;
    models_->prewarmLiveModel();
    // The other models in use get their verdicts too (a stat per file when
    // remembered), so a damaged one shows before anything loads it.
    models_->verify(models_->fileModelID());
    if (preferences_->diarization())
        models_->verify(QStringLiteral("diar-segmentation"));
    dictation_->installMonitors();
    dictation_->pruneDictationHistory();
    models_->removeRedundantDownloads();
    if (preferences_->diarization())
        models_->ensureDiarizationModels(false);
    models_->ensurePunctuationModel();
    updates_->start();
}

void AppStore::tellMissingPart(const QString& sentence)
{
    // The sentence must be read whole: its time is also its minimum.
    const int durationMs = 3 * toastDurationMs_;
    if (!missingPartsToast_.isEmpty()) {
        const QString joined = missingPartsToast_ + QLatin1Char('\n') + sentence;
        if (toaster_->amend(missingPartsToast_, joined, durationMs, durationMs, Toaster::Importance::mustBeRead)) {
            missingPartsToast_ = joined;
            return;
        }
    }
    missingPartsToast_ = sentence;
    toaster_->showFor(missingPartsToast_, durationMs, durationMs, Toaster::Importance::mustBeRead);
}

void AppStore::tellLinkHandlerSkipped(const QString& where)
{
    if (std::exchange(linkHandlerSkippedTold_, true))
        return;
    showToast(strings().toastLinkHandlerSkipped(where));
}

void AppStore::tick()
{
    live_->tick();
    if (!bootstrapped_)
        return;
    dictation_->tick();
}

} // namespace lodra
