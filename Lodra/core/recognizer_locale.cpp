#include "Lodra/core/recognizer_locale.h"

#include <QLocale>

namespace lodra {

std::string recognizerLocale(const QString& modelID)
{
    if (modelID == systemRecognizerID)
        return "en-US";
    const QLocale user = QLocale::system();
    if (user.language() == QLocale::C)
        return "en-US";
    return user.name().replace(QLatin1Char('_'), QLatin1Char('-')).toStdString();
}

} // namespace lodra
