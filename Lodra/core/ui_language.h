#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace lodra {

// The two interface languages, in this order. The raw values "zh" and "en"
// are what settings store.
enum class UILanguage { zh, en };

inline QString rawValue(UILanguage language)
{
    return language == UILanguage::zh ? QStringLiteral("zh") : QStringLiteral("en");
}

// Exactly "zh" or "en" (case-sensitive); nothing for any other text.
inline std::optional<UILanguage> uiLanguageFromRaw(const QString& raw)
{
    if (raw == QLatin1String("zh"))
        return UILanguage::zh;
    if (raw == QLatin1String("en"))
        return UILanguage::en;
    return std::nullopt;
}

// The language the system speaks to this user, for when no stored choice
// can be read (a settings folder Lodra does not use): Chinese when the
// first language of its messages (LANGUAGE, else LC_ALL, LC_MESSAGES, LANG)
// is any Chinese, English otherwise.
inline UILanguage systemUiLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && languages.front().startsWith(QLatin1String("zh")) ? UILanguage::zh : UILanguage::en;
}

} // namespace lodra
