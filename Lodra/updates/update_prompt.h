#pragma once
// The in-app update window's state: an update on offer (its version, the
// installed one and the release notes as plain text) with Install, Skip This
// Version and Remind Me Later, or a short message (the update could not be
// installed, you are up to date) with OK. The updater fills it; the QML
// dialog (UpdateDialog.qml) shows it and answers through the invokables.
// Main thread.
#include <QObject>
#include <QString>

#include <functional>

namespace lodra {

class UpdatePrompt : public QObject {
    Q_OBJECT
    // "hidden", "offer" or "message".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    // The message as a field name of the text table ("updErrSignature"),
    // so it follows the interface language.
    Q_PROPERTY(QString messageKey READ messageKey NOTIFY changed)

public:
    enum class Choice { install, skip, later };

    explicit UpdatePrompt(QObject* parent = nullptr);

    [[nodiscard]] QString mode() const { return mode_; }
    [[nodiscard]] QString version() const { return version_; }
    [[nodiscard]] QString currentVersion() const { return currentVersion_; }
    [[nodiscard]] QString notes() const { return notes_; }
    [[nodiscard]] QString messageKey() const { return messageKey_; }

    // The updater's side. `notes`: the release notes as the window shows
    // them, made off the window's thread (releaseNotesText, which the
    // updater runs with the feed's reading): they are shown as they stand.
    void showOffer(const QString& version, const QString& currentVersion, const QString& notes);
    void showMessage(const QString& messageKey);
    void hide();
    // Called with the user's answer to an offer (closing it counts as later).
    void setOnChoice(std::function<void(Choice)> handler) { onChoice_ = std::move(handler); }

    // The dialog's side.
    Q_INVOKABLE void install() { choose(Choice::install); }
    Q_INVOKABLE void skip() { choose(Choice::skip); }
    Q_INVOKABLE void later() { choose(Choice::later); }
    // OK on a message, or the window closed.
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    void choose(Choice choice);

    QString mode_ = QStringLiteral("hidden");
    QString version_;
    QString currentVersion_;
    QString notes_;
    QString messageKey_;
    std::function<void(Choice)> onChoice_;
};

} // namespace lodra
