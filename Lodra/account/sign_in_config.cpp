#include "Lodra/account/sign_in_config.h"

#ifndef LODRA_GOOGLE_CLIENT_ID
#define LODRA_GOOGLE_CLIENT_ID "YOUR_GOOGLE_CLIENT_ID"
#define LODRA_GOOGLE_CLIENT_SECRET ""
#define LODRA_APPLE_SERVICES_ID "com.lodra.mac.web"
#define LODRA_APPLE_CALLBACK_HOST "YOUR_CALLBACK_HOST"
#define LODRA_SITE_HOST "YOUR_SITE_HOST"
#endif

namespace lodra {

const QUrl& appleAuthorizeURL()
{
    static const QUrl url(QStringLiteral("https://appleid.apple.com/auth/authorize"));
    return url;
}

const QUrl& googleAuthorizeURL()
{
    static const QUrl url(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    return url;
}

const QUrl& googleTokenURL()
{
    static const QUrl url(QStringLiteral("https://oauth2.googleapis.com/token"));
    return url;
}

bool SignInConfig::isPlaceholder(const QString& value)
{
    return value.trimmed().isEmpty() || value.startsWith(QStringLiteral("YOUR_"));
}

namespace {
QUrl siteUrl(const QString& host, const char* path)
{
    if (SignInConfig::isPlaceholder(host))
        return {};
    const QUrl url(QStringLiteral("https://") + host + QLatin1String(path), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}
} // namespace

QUrl SignInConfig::appleCallbackEndpoint() const
{
    return siteUrl(appleCallbackHost, "/api/apple-callback");
}

QUrl SignInConfig::termsURL() const
{
    return siteUrl(siteHost, "/terms");
}

QUrl SignInConfig::privacyURL() const
{
    return siteUrl(siteHost, "/privacy");
}

SignInConfig SignInConfig::fromBuild()
{
    SignInConfig c;
    c.googleClientId = QStringLiteral(LODRA_GOOGLE_CLIENT_ID);
    c.googleClientSecret = QStringLiteral(LODRA_GOOGLE_CLIENT_SECRET);
    c.appleServicesId = QStringLiteral(LODRA_APPLE_SERVICES_ID);
    c.appleCallbackHost = QStringLiteral(LODRA_APPLE_CALLBACK_HOST);
    c.siteHost = QStringLiteral(LODRA_SITE_HOST);
    return c;
}

SignInConfig SignInConfig::unconfigured()
{
    SignInConfig c;
    c.googleClientId = QStringLiteral("YOUR_GOOGLE_CLIENT_ID");
    c.appleServicesId = QStringLiteral("YOUR_APPLE_SERVICES_ID");
    c.appleCallbackHost = QStringLiteral("YOUR_CALLBACK_HOST");
    c.siteHost = QStringLiteral("YOUR_SITE_HOST");
    return c;
}

} // namespace lodra
