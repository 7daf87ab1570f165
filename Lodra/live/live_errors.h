#pragma once
// The text a live session's `error` event carries for a failure of the
// recognition or of the capture: what the user reads in the engine-error
// toast, in the interface language.
#include "Lodra/core/ui_language.h"

#include <QString>

#include <exception>

namespace lodra {

QString liveErrorText(const std::exception_ptr& error, UILanguage language);

} // namespace lodra
