#pragma once
// Google sign-in for an installed application: the authorization page in the
// default browser with PKCE (S256) and a state value, the redirect back to a
// one-shot loopback server on 127.0.0.1, the code exchanged at the token
// endpoint, and the ID token of the answer checked (audience, issuer,
// expiry) before anything is kept. The refresh token, when sent, goes to the
// keychain only after those checks. Main thread.
#include "Lodra/account/browser_sign_in.h"
#include "Lodra/account/sign_in_coordinators.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace lodra {

class LoopbackRedirectServer;

class GoogleLoopbackSignIn final : public GoogleSignInCoordinator {
public:
    static inline const QString redirectPath = QStringLiteral("/oauth2redirect");

    explicit GoogleLoopbackSignIn(SignInContext context);
    ~GoogleLoopbackSignIn() override;

    void signIn(SignInCompletion done) override;
    bool handleURL(const QUrl& url) override;
    void cancel() override;
    void reopenBrowser() override;

    [[nodiscard]] const QUrl& lastAuthURL() const { return lastAuthURL_; }
    // The loopback server's redirect URI while a sign-in waits, else empty.
    [[nodiscard]] QString redirectUri() const;
    [[nodiscard]] bool waiting() const { return static_cast<bool>(pending_.done); }

private:
    struct Pending {
        SignInCompletion done;
        QString verifier;
        QString state;
        QString redirectUri;
    };
    void exchangeCode(const QString& code, Pending pending);
    void tokenAnswer(QNetworkReply* reply);
    void finish(SignInResult result);
    void dropServer();

    SignInContext context_;
    Pending pending_;
    QUrl lastAuthURL_;
    std::unique_ptr<LoopbackRedirectServer> server_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    QTimer waitTimer_;
};

} // namespace lodra
