#pragma once
// The live screen's greeting: the part of the day, then the user's name.
#include "Lodra/core/l10n.h"

#include <QString>

namespace lodra {

// "Good morning" from 6 to 11 o'clock, "Good afternoon" from 12 to 17, the
// evening's words otherwise; an empty name greets a guest.
[[nodiscard]] QString liveGreeting(int hour, const QString& userName, const L10n& strings);

} // namespace lodra
