#include "Lodra/updates/update_prompt.h"

namespace lodra {

UpdatePrompt::UpdatePrompt(QObject* parent)
    : QObject(parent)
{
}

void UpdatePrompt::showOffer(const QString& version, const QString& currentVersion, const QString& notes)
{
    mode_ = QStringLiteral("offer");
    version_ = version;
    currentVersion_ = currentVersion;
    notes_ = notes;
    messageKey_.clear();
    emit changed();
}

void UpdatePrompt::showMessage(const QString& messageKey)
{
    mode_ = QStringLiteral("message");
    messageKey_ = messageKey;
    emit changed();
}

void UpdatePrompt::hide()
{
    if (mode_ == QStringLiteral("hidden"))
        return;
    mode_ = QStringLiteral("hidden");
    emit changed();
}

void UpdatePrompt::dismiss()
{
    if (mode_ == QStringLiteral("offer")) {
        choose(Choice::later);
        return;
    }
    hide();
}

void UpdatePrompt::choose(Choice choice)
{
    if (mode_ != QStringLiteral("offer"))
        return; // a second click, or a click on a closing window
    hide();
    if (onChoice_)
        onChoice_(choice);
}

} // namespace lodra
