#pragma once
// The locale a recognition backend is asked for, for live sessions,
// dictation and file jobs alike.
#include <QString>

#include <string>

namespace lodra {

// The model id of the system recognizer (PocketSphinx's US English model).
inline const QString systemRecognizerID = QStringLiteral("apple-speech");

// The system recognizer has one language, US English: it is asked for
// "en-US" whatever the interface language (any other locale makes it fail).
// The other backends take their language from the model and the interface
// language; they carry the user's own locale ("en-US" when none is set).
std::string recognizerLocale(const QString& modelID);

} // namespace lodra
