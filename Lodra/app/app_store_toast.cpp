// Toasts, the output folder, the text table and the file dialogs.
#include "Lodra/app/app_store.h"

#include <QDir>

namespace lodra {

L10nTable* AppStore::stringsTable() const
{
    return language_ == UILanguage::zh ? zhTable_ : enTable_;
}

void AppStore::showToast(const QString& text)
{
    // Restarting the timer drops the earlier toast's pending hide, so an old
    // countdown never hides a newer toast.
    toastTimer_.stop();
    toast_ = text;
    emit toastChanged();
    toastTimer_.start(toastDurationMs_);
}

QString AppStore::outputDirDisplayPath() const
{
    // Only the home folder itself or a path inside it: "/home/ann2" is not
    // under "/home/ann".
    const QString home = QDir::homePath();
    if (outputDir_ == home || outputDir_.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + outputDir_.mid(home.size());
    return outputDir_;
}

void AppStore::chooseOutputDir()
{
    chooseFolder(outputDir_, strings().setChange, [self = QPointer<AppStore>(this)](std::optional<QString> path) {
        if (self && path && !path->isEmpty())
            self->setOutputDir(*path);
    });
}

void AppStore::chooseSaveFile(const QString& folder, const QString& fileName, FileDialogs::Answer answer)
{
    if (services_.dialogs) {
        services_.dialogs->chooseSaveFile(folder, fileName, std::move(answer));
        return;
    }
    if (pendingSaveAnswer_) // a dialog is already open: the earlier request is dropped
        pendingSaveAnswer_(std::nullopt);
    pendingSaveAnswer_ = std::move(answer);
    emit saveDialogRequested(QUrl::fromLocalFile(folder), fileName);
}

void AppStore::chooseFolder(const QString& start, const QString& label, FileDialogs::Answer answer)
{
    if (services_.dialogs) {
        services_.dialogs->chooseFolder(start, label, std::move(answer));
        return;
    }
    if (pendingFolderAnswer_)
        pendingFolderAnswer_(std::nullopt);
    pendingFolderAnswer_ = std::move(answer);
    emit folderDialogRequested(QUrl::fromLocalFile(start), label);
}

void AppStore::answerSaveDialog(const QUrl& file)
{
    auto answer = std::exchange(pendingSaveAnswer_, {});
    if (!answer)
        return;
    if (file.isLocalFile())
        answer(file.toLocalFile());
    else
        answer(std::nullopt);
}

void AppStore::answerFolderDialog(const QUrl& folder)
{
    auto answer = std::exchange(pendingFolderAnswer_, {});
    if (!answer)
        return;
    if (folder.isLocalFile())
        answer(folder.toLocalFile());
    else
        answer(std::nullopt);
}

} // namespace lodra
