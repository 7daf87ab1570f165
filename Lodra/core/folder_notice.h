#pragma once
// The notice of a folder of the application's that it does not use (see
// refused_folder.h): the sentence naming it and why, what that means until
// it is fixed, and what fixes it, with the command to paste when one does.
// Each folder found refused (at start-up, or by a write since) is told once:
// the notice shows the first not yet closed, the records' folder before the
// settings' before the sessions'. The screens' "how to fix it" shows a
// folder's notice again. FolderRefusal.qml shows it. Main thread.
#include "Lodra/core/feedback.h"
#include "Lodra/core/refused_folder.h"
#include "Lodra/core/ui_texts.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace lodra {

class FolderNotice final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // The sentence naming the folder and why it is not used, in the
    // interface's language; empty while no notice shows.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // What that means until it is fixed, and what fixes it (by its cause).
    Q_PROPERTY(QString advice READ advice NOTIFY changed)
    // The command that fixes it, when one does; "" otherwise.
    Q_PROPERTY(QString command READ command NOTIFY changed)

public:
    FolderNotice(UiTexts& texts, Feedback& feedback, QObject* parent = nullptr);

    // A folder found refused: its notice shows (after those shown before
    // it are closed). `quietly`: it waits until asked for (explain), as
    // the screens say so meanwhile. A folder of the records' kind found at
    // start-up stays the one told of that kind.
    void tell(const RefusedFolder& folder, bool quietly = false);
    // The records are refused while the sessions folder is used: a live
    // session is kept for the launch after the fix.
    void setSessionsKept(bool kept);
    // Shows the notice of the folder of `role`'s kind again; nothing when
    // none of that kind was told.
    void explain(RefusedFolder::Role role);

    // The folder the notice shows now; nothing when none shows.
    [[nodiscard]] std::optional<RefusedFolder> current() const;
    // The folder told of `role`'s kind (data and records are one kind),
    // shown or not.
    [[nodiscard]] std::optional<RefusedFolder> told(RefusedFolder::Role role) const;

    [[nodiscard]] QString text() const;
    [[nodiscard]] QString advice() const;
    [[nodiscard]] QString command() const;
    // Closes the notice that shows; the next one not yet closed shows.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void copyCommand();

signals:
    void changed();

private:
    enum Kind { records, settings, sessions, kinds };
    struct Told {
        std::optional<RefusedFolder> folder;
        bool closed = false;
        bool atStartUp = false;
    };
    static Kind kindOf(RefusedFolder::Role role);
    [[nodiscard]] const Told* showing() const;

    UiTexts& texts_;
    Feedback& feedback_;
    std::array<Told, kinds> told_;
    bool sessionsKept_ = false;
};

} // namespace lodra
