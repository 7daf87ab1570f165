// The output folder, the text table and the file dialogs.
#include "Lodra/app/app_store.h"

#include <QDir>

#include <utility>

namespace lodra {

L10nTable* AppStore::stringsTable() const
{
    return language_ == UILanguage::zh ? zhTable_ : enTable_;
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

namespace {

// Hands the dialog's choice to the waiting caller, once: a choice that is not
// a local file answers "nothing chosen".
void answerPending(FileDialogs::Answer& pending, const QUrl& chosen)
{
    auto answer = std::exchange(pending, {});
    if (!answer)
        return;
    if (chosen.isLocalFile())
        answer(chosen.toLocalFile());
    else
        answer(std::nullopt);
}

} // namespace

void AppStore::answerSaveDialog(const QUrl& file)
{
    answerPending(pendingSaveAnswer_, file);
}

void AppStore::answerFolderDialog(const QUrl& folder)
{
    answerPending(pendingFolderAnswer_, folder);
}

} // namespace lodra
