#pragma once
// What a quit says of transcripts that are not on disk: listed records whose
// writes failed (RecordLibrary's unsaved ones) and file jobs holding a
// transcript their record could not keep. A quit from the window, the tray
// or the close question that would lose one asks first, in the window:
// quit anyway, or show it (its page, with Save again, Copy and Export).
// However the program ends (another launch's -lodraQuit, a signal, or after
// the question), what is still not on disk when it has settled is told in a
// desktop notification, the window being gone by then. Main thread.
#include "Lodra/core/l10n.h"
#include "Lodra/files/done_notifier.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lodra {

class FileQueue;
class RecordLibrary;

class UnsavedAtQuit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // The question shows (a quit waits for its answer).
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    // What it says: how many would be lost, and what to do.
    Q_PROPERTY(QString message READ message NOTIFY askingChanged)

public:
    struct Parts {
        RecordLibrary* records = nullptr;
        // The file queue (none while it is not made yet).
        std::function<FileQueue*()> files;
        std::function<const L10n&()> strings;
        // Shows the files screen (a job's transcript shows there).
        std::function<void()> showFiles;
        // Null: nothing is posted.
        std::shared_ptr<DoneNotifier> notifier;
    };
    explicit UnsavedAtQuit(Parts parts, QObject* parent = nullptr);

    // The transcripts a quit now would lose.
    [[nodiscard]] int lostAtQuit() const;
    [[nodiscard]] bool asking() const { return asking_; }
    [[nodiscard]] QString message() const;

    // The user quits: true when the quit waits for the question's answer
    // (it shows, or showed already), false when it may go on.
    bool askFirst();
    // Quit anyway (quitConfirmed), or stay.
    Q_INVOKABLE void answer(bool quit);
    // Stays, and shows the newest transcript a quit would lose.
    Q_INVOKABLE void showUnsaved();
    // After the event loop, once what was still being written has settled:
    // the transcripts still not on disk that nobody was asked about are told
    // in a desktop notification (returns once it has left, or after a short
    // bound), and logged. Returns whether there was anything to tell.
    bool tellAsTheProgramEnds();

signals:
    void askingChanged();
    void quitConfirmed();

private:
    void setAsking(bool on);
    // Why the disk did not take them (those lost at quit when `lostOnly`),
    // when they share one cause; nullopt for several, or none known.
    [[nodiscard]] std::optional<nerova::DiskCause> sharedCause(bool lostOnly) const;

    Parts parts_;
    bool asking_ = false;
    // The user chose to quit while this many would be lost.
    int confirmedLost_ = -1;
};

} // namespace lodra
