#pragma once
// The signed-in user, as settings keep it under "lodra.auth.user".
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lodra {

class Settings;

enum class AuthProvider { apple, google };

struct AuthUser {
    AuthProvider provider = AuthProvider::google;
    QString id;
    std::optional<QString> displayName;
    std::optional<QString> email;

    // The trimmed display name when not empty; else the e-mail's part before
    // its first "@" (the whole address without one); else the empty text.
    [[nodiscard]] QString displayLabel() const;

    [[nodiscard]] nlohmann::json toJson() const;
    static std::optional<AuthUser> fromJson(const nlohmann::json& json);
    // None when nothing is stored or it does not decode.
    static std::optional<AuthUser> loadSaved(const Settings& settings);

    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

} // namespace lodra
