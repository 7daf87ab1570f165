#include "Lodra/account/auth_user.h"

#include "Lodra/core/settings.h"
#include "Nerova/core/json_parse.h"

namespace lodra {
namespace {

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> optionalText(const nlohmann::json& json, const char* key, bool& ok)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString AuthUser::displayLabel() const
{
    if (displayName) {
        const QString trimmed = trimSpacesAndTabs(*displayName);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (email) {
        const qsizetype at = email->indexOf(QLatin1Char('@'));
        return at < 0 ? *email : email->left(at);
    }
    return {};
}

nlohmann::json AuthUser::toJson() const
{
    nlohmann::json json{{"provider", provider == AuthProvider::apple ? "apple" : "google"}, {"id", id.toStdString()}};
    if (displayName)
        json["displayName"] = displayName->toStdString();
    if (email)
        json["email"] = email->toStdString();
    return json;
}

std::optional<AuthUser> AuthUser::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto provider = json.find("provider");
    const auto id = json.find("id");
    if (provider == json.end() || !provider->is_string() || id == json.end() || !id->is_string())
        return std::nullopt;
    AuthUser user;
    if (*provider == "apple")
        user.provider = AuthProvider::apple;
    else if (*provider == "google")
        user.provider = AuthProvider::google;
    else
        return std::nullopt;
    user.id = QString::fromStdString(id->get<std::string>());
    bool ok = true;
    user.displayName = optionalText(json, "displayName", ok);
    user.email = optionalText(json, "email", ok);
    if (!ok)
        return std::nullopt;
    return user;
}

std::optional<AuthUser> AuthUser::loadSaved(const Settings& settings)
{
    auto json = settings.jsonValue(settingKeys::authUser);
    if (!json)
        return std::nullopt;
    if (json->is_string())
        json = nerova::parseJson(json->get<std::string>());
    return fromJson(*json);
}

} // namespace lodra
