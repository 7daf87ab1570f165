#pragma once
// The one way the application words a package error for the user: the
// reason's text of the error text table (error_texts.h) in the interface
// language, with the error's arguments and detail put in where the text names
// them. Never show an error's what() instead: that is for logs.
#include "Lodra/core/ui_language.h"
#include "Nerova/core/error.h"

#include <QString>

#include <exception>

namespace lodra {

// The table's text for `reason`, placeholders left in.
QString errorTemplate(nerova::ErrorReason reason, UILanguage language);

// Arguments and detail fill "{1}", "{2}", ... and "{detail}" in one pass (so a
// file name holding "{1}" comes out as it went in); a missing argument is left
// empty. With an empty detail, the separator or brackets around it go too.
QString errorText(const nerova::ErrorInfo& error, UILanguage language);
// Any exception: nerova::errorInfo() first.
QString errorText(const std::exception_ptr& error, UILanguage language);

} // namespace lodra
