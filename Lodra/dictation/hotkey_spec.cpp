#include "Lodra/dictation/hotkey_spec.h"

#include "Lodra/core/settings.h"
#include "Nerova/core/json_parse.h"

namespace lodra {
namespace {
const JsonSetting hotkeyKey = settingKeys::dictationHotkey;
const TextSetting dotStyleKey = settingKeys::dictationDotStyle;
} // namespace

nlohmann::json HotkeySpec::toJson() const
{
    return {{"keyCode", keyCode}, {"modifiersRaw", modifiersRaw}, {"isModifierOnly", isModifierOnly}};
}

std::optional<HotkeySpec> HotkeySpec::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto key = json.find("keyCode");
    const auto mods = json.find("modifiersRaw");
    const auto lone = json.find("isModifierOnly");
    if (key == json.end() || mods == json.end() || lone == json.end())
        return std::nullopt;
    if (!key->is_number_integer() || !mods->is_number_integer() || !lone->is_boolean())
        return std::nullopt;
    if (key->get<std::int64_t>() < 0 || key->get<std::int64_t>() > 0xFFFF)
        return std::nullopt;
    if (mods->is_number_unsigned() == false && mods->get<std::int64_t>() < 0)
        return std::nullopt;
    return HotkeySpec{static_cast<quint16>(key->get<std::int64_t>()), mods->get<std::uint64_t>(), lone->get<bool>()};
}

HotkeySpec HotkeySpec::load(const Settings& settings)
{
    if (auto json = settings.jsonValue(hotkeyKey)) {
        // Written either as an object or as the JSON text of one.
        if (json->is_string())
            *json = nerova::parseJson(json->get<std::string>());
        if (auto spec = fromJson(*json))
            return *spec;
    }
    return defaultSpec();
}

void HotkeySpec::save(Settings& settings) const
{
    settings.setJson(hotkeyKey, toJson());
}

DictationDotStyle loadDictationDotStyle(const Settings& settings)
{
    return settings.stringValue(dotStyleKey) == QStringLiteral("pulse") ? DictationDotStyle::pulse : DictationDotStyle::classic;
}

QString rawValue(DictationDotStyle style)
{
    return style == DictationDotStyle::pulse ? QStringLiteral("pulse") : QStringLiteral("classic");
}

} // namespace lodra
