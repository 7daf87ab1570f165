#pragma once
// Sign in with Apple through the default browser: Apple posts its answer to
// the product server, which sends the browser on to
// "lodra://apple-auth?state=…&sub=…" (the desktop hands that URL to this
// program, and a second launch forwards it to the running one). A callback
// without this request's state is ignored and the wait goes on. Main thread.
#include "Lodra/account/browser_sign_in.h"
#include "Lodra/account/sign_in_coordinators.h"

#include <QTimer>

namespace lodra {

class AppleBrowserSignIn final : public AppleSignInCoordinator {
public:
    explicit AppleBrowserSignIn(SignInContext context);
    ~AppleBrowserSignIn() override;

    void signIn(SignInCompletion done) override;
    bool handleCallbackURL(const QUrl& url) override;
    void cancelPending() override;
    void reopenBrowser() override;

    // The latest request's state and page (kept after the wait ends).
    [[nodiscard]] const QString& state() const { return state_; }
    [[nodiscard]] const QUrl& lastAuthURL() const { return lastAuthURL_; }
    [[nodiscard]] bool waiting() const { return static_cast<bool>(pending_); }

    // The authorization page for a state.
    [[nodiscard]] QUrl authorizationURL(const QString& state) const;

private:
    void finish(SignInResult result);

    SignInContext context_;
    SignInCompletion pending_;
    QString state_;
    QUrl lastAuthURL_;
    QTimer waitTimer_;
};

} // namespace lodra
