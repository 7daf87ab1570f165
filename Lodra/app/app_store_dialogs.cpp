// The file dialogs the store opens for its objects, and quitting.
#include "Lodra/app/app_store.h"
#include "Lodra/core/app_info.h"
#include "Lodra/core/setting_keys.h"
#include "Lodra/files/media_files.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {

void AppStore::chooseSaveFile(const QString& folder, const QString& fileName, FileDialogs::Answer answer)
{
    if (!services_.dialogs) {
        answer(std::nullopt);
        return;
    }
    const L10n& t = strings();
    // An export is either subtitles or plain text: the title and the one
    // filter say which.
    const bool subtitles = fileName.endsWith(QLatin1String(".srt"), Qt::CaseInsensitive);
    FileDialogRequest request;
    request.title = subtitles ? t.dlgExportSrtTitle : t.dlgExportTxtTitle;
    request.folder = folder;
    request.proposedName = fileName;
    request.nameFilters = {subtitles ? t.dlgSrtFilter + QStringLiteral(" (*.srt)") : t.dlgTextFilter + QStringLiteral(" (*.txt)")};
    request.acceptLabel = t.dlgSave;
    services_.dialogs->chooseSaveFile(request, std::move(answer));
}

void AppStore::chooseFolder(const QString& start, const QString& label, FileDialogs::Answer answer)
{
    if (!services_.dialogs) {
        answer(std::nullopt);
        return;
    }
    FileDialogRequest request;
    request.title = strings().dlgOutputFolderTitle;
    request.folder = start;
    request.acceptLabel = label;
    services_.dialogs->chooseFolder(request, std::move(answer));
}

void AppStore::chooseMediaFiles(std::function<void(const QStringList&)> answer)
{
    if (!services_.dialogs)
        return;
    const L10n& t = strings();
    FileDialogRequest request;
    request.title = t.dlgAddFilesTitle;
    // Where files were last added from, while that folder is still there.
    const QString last = settings_->get(settingKeys::addFilesFolder);
    request.folder = !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
    request.nameFilters = {t.dlgMediaFilter + QStringLiteral(" (") + mediaFilePatterns().join(u' ') + u')'};
    request.acceptLabel = t.dlgAdd;
    services_.dialogs->chooseFiles(request, [self = QPointer<AppStore>(this), answer = std::move(answer)](const QStringList& paths) {
        if (!self)
            return;
        if (!paths.isEmpty())
            self->settings_->set(settingKeys::addFilesFolder, QFileInfo(paths.front()).absolutePath());
        answer(paths);
    });
}

// ---- quitting, and the window's close button ----

namespace {

constexpr auto keepRunningAnswer = "background";
constexpr auto quitAnswer = "quit";

} // namespace

void AppStore::quitApplication()
{
    qCInfo(lcStore) << "[app] quit asked for";
    // A quit that would lose a transcript asks first, in the window.
    if (unsavedAtQuit_->askFirst()) {
        emit showWindowRequested();
        return;
    }
    emit quitRequested();
}

bool AppStore::settleSettingsBeforeQuit(std::chrono::milliseconds bound)
{
    const Settings::QuitSave outcome = settings_->settleBeforeQuit(bound);
    if (outcome == Settings::QuitSave::saved)
        return true;
    // Settings kept in memory alone were told of as their folder was found.
    if (outcome == Settings::QuitSave::notKept)
        return false;
    const L10n& t = strings();
    const QString notice =
        outcome == Settings::QuitSave::lockBusy ? t.settingsLostAtQuit : t.settingsLostAtQuitWhy(settings_->refusedCause());
    qCWarning(lcStore).noquote() << "[app] told at quit:" << notice;
    if (services_.notifier)
        services_.notifier->postBeforeQuit(QString::fromLatin1(productName), notice);
    return false;
}

bool AppStore::requestWindowClose()
{
    if (services_.trayAvailable && services_.trayAvailable())
        return true;
    const QString answer = settings_->get(settingKeys::windowCloseAction);
    if (answer == QLatin1String(keepRunningAnswer))
        return true;
    if (answer == QLatin1String(quitAnswer)) {
        quitApplication();
        return false;
    }
    if (!closeQuestion_) {
        closeQuestion_ = true;
        emit closeQuestionChanged();
    }
    return false;
}

void AppStore::answerCloseQuestion(bool keepRunning)
{
    settings_->set(settingKeys::windowCloseAction, QString::fromLatin1(keepRunning ? keepRunningAnswer : quitAnswer));
    dismissCloseQuestion();
    if (keepRunning)
        emit hideWindowRequested();
    else
        quitApplication();
}

void AppStore::dismissCloseQuestion()
{
    if (!closeQuestion_)
        return;
    closeQuestion_ = false;
    emit closeQuestionChanged();
}

} // namespace lodra
