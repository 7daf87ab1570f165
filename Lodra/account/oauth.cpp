#include "Lodra/account/oauth.h"

#include "Nerova/core/json_parse.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <vector>

namespace lodra::oauth {
namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

std::optional<QString> nonEmpty(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> textClaim(const nlohmann::json& claims, const char* key)
{
    const auto it = claims.find(key);
    if (it == claims.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString randomURLSafeString(int byteCount)
{
    std::vector<quint32> words(static_cast<size_t>((byteCount + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), byteCount);
    return QString::fromLatin1(bytes.toBase64(base64url));
}

QString codeChallenge(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64url));
}

QByteArray formURLEncoded(const QList<std::pair<QString, QString>>& pairs)
{
    QByteArray body;
    for (const auto& [key, value] : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += key.toUtf8() + '=' + value.toUtf8().toPercentEncoding();
    }
    return body;
}

QueryItems queryItems(const QUrl& url)
{
    QueryItems items;
    if (!url.hasQuery())
        return items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const auto decode = [](const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
        if (eq < 0)
            items.append({decode(piece), std::nullopt});
        else
            items.append({decode(piece.left(eq)), decode(piece.mid(eq + 1))});
    }
    return items;
}

std::optional<QString> queryValue(const QString& name, const QueryItems& items)
{
    for (const auto& [key, value] : items) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::variant<ProviderIdentity, AuthError> readAppleCallback(const QUrl& url, const QString& state)
{
    const QueryItems items = queryItems(url);
    const auto sentState = queryValue(QStringLiteral("state"), items);
    if (!sentState || state.isEmpty() || *sentState != state)
        return AuthError::stateMismatch;
    if (const auto error = queryValue(QStringLiteral("error"), items))
        return *error == QStringLiteral("user_cancelled_authorize") ? AuthError::cancelled : AuthError::invalidIDToken;
    const auto sub = nonEmpty(queryValue(QStringLiteral("sub"), items));
    if (!sub)
        return AuthError::invalidIDToken;
    return ProviderIdentity{nonEmpty(queryValue(QStringLiteral("name"), items)),
                            nonEmpty(queryValue(QStringLiteral("email"), items)), *sub};
}

std::variant<QString, AuthError> readGoogleRedirect(const QUrl& url, const QString& state)
{
    const QueryItems items = queryItems(url);
    const auto sentState = queryValue(QStringLiteral("state"), items);
    if (!sentState || state.isEmpty() || *sentState != state)
        return AuthError::stateMismatch;
    for (const auto& item : items) {
        if (item.first == QStringLiteral("error"))
            return AuthError::cancelled;
    }
    const auto code = nonEmpty(queryValue(QStringLiteral("code"), items));
    if (!code)
        return AuthError::noAuthCode;
    return *code;
}

std::optional<nlohmann::json> decodeIDTokenClaims(const QString& token)
{
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QByteArray payload = pieces.at(1).toLatin1();
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload += '=';
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& bytes = decoded.decoded;
    auto json = nerova::parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

QString idTokenProblem(const nlohmann::json& claims, const QString& clientId, const QDateTime& now)
{
    const std::string client = clientId.toStdString();
    const auto aud = claims.find("aud");
    bool forUs = false;
    if (aud != claims.end() && aud->is_string())
        forUs = *aud == client;
    else if (aud != claims.end() && aud->is_array())
        forUs = std::find(aud->begin(), aud->end(), nlohmann::json(client)) != aud->end();
    if (!forUs)
        return QStringLiteral("audience is not this client");
    const auto azp = claims.find("azp");
    if (azp != claims.end() && (!azp->is_string() || *azp != client))
        return QStringLiteral("authorized party is not this client");
    const auto iss = textClaim(claims, "iss");
    if (!iss || (*iss != QStringLiteral("https://accounts.google.com") && *iss != QStringLiteral("accounts.google.com")))
        return QStringLiteral("issuer is not Google");
    const auto exp = claims.find("exp");
    if (exp == claims.end() || !exp->is_number())
        return QStringLiteral("no expiry");
    if (exp->get<double>() <= static_cast<double>(now.toSecsSinceEpoch()))
        return QStringLiteral("expired");
    return {};
}

ProviderIdentity identityFromClaims(const nlohmann::json& claims)
{
    return ProviderIdentity{textClaim(claims, "name"), textClaim(claims, "email"), textClaim(claims, "sub").value_or(QString())};
}

} // namespace lodra::oauth
