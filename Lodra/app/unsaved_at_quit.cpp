#include "Lodra/app/unsaved_at_quit.h"

#include "Lodra/core/app_info.h"
#include "Lodra/files/file_queue.h"
#include "Lodra/records/record_library.h"

#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {

UnsavedAtQuit::UnsavedAtQuit(Parts parts, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
{
}

int UnsavedAtQuit::lostAtQuit() const
{
    const FileQueue* files = parts_.files ? parts_.files() : nullptr;
    return parts_.records->lostAtQuit() + (files ? files->unsavedCount() : 0);
}

std::optional<nerova::DiskCause> UnsavedAtQuit::sharedCause(bool lostOnly) const
{
    std::vector<nerova::DiskCause> causes = parts_.records->unsavedCauses(lostOnly);
    if (const FileQueue* files = parts_.files ? parts_.files() : nullptr) {
        for (const nerova::DiskCause cause : files->unsavedCauses()) {
            if (std::find(causes.begin(), causes.end(), cause) == causes.end())
                causes.push_back(cause);
        }
    }
    if (causes.size() != 1)
        return std::nullopt;
    return causes.front();
}

QString UnsavedAtQuit::message() const
{
    return parts_.strings().quitAskBody(lostAtQuit(), sharedCause(true));
}

void UnsavedAtQuit::setAsking(bool on)
{
    if (std::exchange(asking_, on) != on)
        emit askingChanged();
}

bool UnsavedAtQuit::askFirst()
{
    const int lost = lostAtQuit();
    if (lost == 0 || (confirmedLost_ >= 0 && lost <= confirmedLost_))
        return false;
    qCInfo(lcStore) << "[app] asking before a quit: transcripts not on disk it would lose:" << lost;
    setAsking(true);
    return true;
}

void UnsavedAtQuit::answer(bool quit)
{
    setAsking(false);
    if (!quit)
        return;
    confirmedLost_ = lostAtQuit();
    qCWarning(lcStore) << "[app] quitting as the user chose; transcripts not on disk it loses:" << confirmedLost_;
    emit quitConfirmed();
}

void UnsavedAtQuit::showUnsaved()
{
    setAsking(false);
    if (const auto id = parts_.records->newestUnsaved(true)) {
        parts_.records->actions()->openRecordById(id->toString(QUuid::WithoutBraces));
        return;
    }
    if (parts_.showFiles)
        parts_.showFiles();
}

bool UnsavedAtQuit::tellAsTheProgramEnds()
{
    int lost = lostAtQuit();
    // What the user chose to lose was told by the question.
    if (confirmedLost_ >= 0 && lost <= confirmedLost_)
        lost = 0;
    const int kept = parts_.records->unsavedCount() - parts_.records->lostAtQuit();
    if (lost == 0 && kept == 0)
        return false;
    const auto why = sharedCause(false);
    const QString notice = parts_.strings().unsavedAtQuit(lost, kept, why);
    qCWarning(lcStore).noquote() << "[app] told at quit:" << L10n::en().unsavedAtQuit(lost, kept, why);
    if (parts_.notifier)
        parts_.notifier->postBeforeQuit(QString::fromLatin1(productName), notice);
    return true;
}

} // namespace lodra
