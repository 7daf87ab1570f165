#include "Lodra/live/live_greeting.h"

namespace lodra {

QString liveGreeting(int hour, const QString& userName, const L10n& t)
{
    const QString part = (hour >= 6 && hour <= 11) ? t.greetMorning : (hour >= 12 && hour <= 17) ? t.greetAfternoon : t.greetEvening;
    const QString name = userName.isEmpty() ? t.greetGuest : userName;
    return part + (t.language == UILanguage::zh ? QStringLiteral("，") : QStringLiteral(", ")) + name;
}

} // namespace lodra
