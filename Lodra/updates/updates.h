#pragma once
// Software updates as the sidebar's card, the settings footer and the update
// window see them: the controller's phase in words, its two actions, and the
// window's state. Main thread.
#include "Lodra/updates/update_controller.h"
#include "Lodra/updates/update_prompt.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lodra {

class Toaster;
class UiTexts;

class Updates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // "idle", "available", "downloading" or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    // The version on offer; empty while idle.
    Q_PROPERTY(QString version READ version NOTIFY phaseChanged)
    // The in-app update window (null while updates are inert).
    Q_PROPERTY(lodra::UpdatePrompt* prompt READ prompt CONSTANT)

public:
    Updates(std::unique_ptr<UpdateController> controller, Toaster& toaster, const UiTexts& texts,
            QObject* parent = nullptr);
    ~Updates() override;

    [[nodiscard]] UpdateController& controller() { return *controller_; }
    [[nodiscard]] QString phase() const;
    [[nodiscard]] QString version() const { return controller_->phase().version; }
    [[nodiscard]] UpdatePrompt* prompt() const { return controller_->prompt(); }

    // The start-up step, once: the answers to checks the user started become
    // toasts (up to date, not set up, failed), then the updater starts.
    void start();
    // The update card's click: check, install, or nothing while downloading.
    Q_INVOKABLE void performPrimaryAction() { controller_->performPrimaryAction(); }
    // The settings footer's button.
    Q_INVOKABLE void checkNow() { controller_->checkNow(); }

signals:
    void phaseChanged();

private:
    std::unique_ptr<UpdateController> controller_;
    Toaster& toaster_;
    const UiTexts& texts_;
};

} // namespace lodra
