#include "Lodra/live/live_errors.h"

#include "Lodra/core/error_text.h"

namespace lodra {

QString liveErrorText(const std::exception_ptr& error, UILanguage language)
{
    return errorText(error, language);
}

} // namespace lodra
