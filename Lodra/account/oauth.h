#pragma once
// The pieces of the two browser sign-ins that are plain functions: random
// state and PKCE values, form encoding, query items, reading the providers'
// answers and the ID token's claims. Any thread.
#include "Lodra/account/auth_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <variant>

namespace lodra::oauth {

// `byteCount` bytes from the system's secure generator as Base64url without
// padding (32 bytes → 43 characters, 64 → 86).
QString randomURLSafeString(int byteCount);
// RFC 7636 S256: Base64url (no padding) of SHA-256 over the verifier.
QString codeChallenge(const QString& verifier);
// "key=value" pairs joined with "&"; values percent-encoded except letters,
// digits and "-._~"; keys as they are.
QByteArray formURLEncoded(const QList<std::pair<QString, QString>>& pairs);

// A URL's query items in order, percent-decoded; a value is absent when the
// item has no "=".
using QueryItems = QList<std::pair<QString, std::optional<QString>>>;
QueryItems queryItems(const QUrl& url);
// The value of the first item with this name (absent when that item has
// none, even if a later one has).
std::optional<QString> queryValue(const QString& name, const QueryItems& items);

// The Apple callback ("lodra://apple-auth?state=…&sub=…&name=…&email=…" or
// "…&error=…") checked against the request's state.
std::variant<ProviderIdentity, AuthError> readAppleCallback(const QUrl& url, const QString& state);
// Google's redirect checked against the request's state: the authorization code.
std::variant<QString, AuthError> readGoogleRedirect(const QUrl& url, const QString& state);

// The claims of a JWT (its middle piece), unverified; none when the token is
// not three pieces or the payload is not Base64url of a JSON object.
std::optional<nlohmann::json> decodeIDTokenClaims(const QString& token);
// Whether the claims are Google's, for this client, and not expired: "aud"
// is (or, as a list, holds) the client id, "azp" (when present) too, "iss" is
// Google's, "exp" lies after `now`. Empty when they are, else what failed.
QString idTokenProblem(const nlohmann::json& claims, const QString& clientId, const QDateTime& now);
// name and email when they are texts; sub as a text (empty when missing).
ProviderIdentity identityFromClaims(const nlohmann::json& claims);

} // namespace lodra::oauth
