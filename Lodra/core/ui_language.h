#pragma once
#include <QString>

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

} // namespace lodra
