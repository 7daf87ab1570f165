#pragma once
// Who we are to the sign-in providers: the registered client identifiers, the
// product server's Apple callback, the web site of the terms, and the
// providers' endpoints. The program's values are fixed at build time (CMake
// cache options); tests make their own.
#include <QString>
#include <QUrl>

namespace lodra {

// The providers' fixed endpoints, built once on first use.
const QUrl& appleAuthorizeURL();
const QUrl& googleAuthorizeURL();
const QUrl& googleTokenURL();

struct SignInConfig {
    QString googleClientId;
    // Sent with the token request when not empty (Google issues one with
    // desktop-app clients and documents it as not confidential there).
    QString googleClientSecret;
    QString appleServicesId;
    // Host (optionally with a port) of the product server whose
    // "/api/apple-callback" sends Apple's answer on to "lodra://apple-auth".
    QString appleCallbackHost;
    // Host of the web site with "/terms" and "/privacy".
    QString siteHost;
    QUrl appleAuthorizeURL = lodra::appleAuthorizeURL();
    QUrl googleAuthorizeURL = lodra::googleAuthorizeURL();
    QUrl googleTokenURL = lodra::googleTokenURL();

    // Empty, or still the "YOUR_…" placeholder of the build option.
    static bool isPlaceholder(const QString& value);

    [[nodiscard]] bool googleConfigured() const { return !isPlaceholder(googleClientId); }
    [[nodiscard]] bool appleConfigured() const { return !isPlaceholder(appleServicesId) && !isPlaceholder(appleCallbackHost); }
    [[nodiscard]] bool anyConfigured() const { return googleConfigured() || appleConfigured(); }

    // "https://<host>/api/apple-callback".
    [[nodiscard]] QUrl appleCallbackEndpoint() const;
    // "https://<site>/terms" and "/privacy"; empty while the site is not set.
    [[nodiscard]] QUrl termsURL() const;
    [[nodiscard]] QUrl privacyURL() const;

    // The values this build was configured with.
    static SignInConfig fromBuild();
    // Every value a placeholder: no provider is offered.
    static SignInConfig unconfigured();
};

} // namespace lodra
