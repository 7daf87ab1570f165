#pragma once
// The two browser sign-ins as the account sees them. Main thread. Each runs
// at most one sign-in: a new one ends a waiting one as cancelled.
#include "Lodra/account/auth_error.h"

#include <QUrl>

namespace lodra {

class GoogleSignInCoordinator {
public:
    virtual ~GoogleSignInCoordinator() = default;
    virtual void signIn(SignInCompletion done) = 0;
    // Whether the URL was the awaited redirect and resumed the sign-in.
    virtual bool handleURL(const QUrl& url) = 0;
    // Ends a waiting sign-in (or its token request) as cancelled.
    virtual void cancel() = 0;
    // Opens the authorization page again while a sign-in waits.
    virtual void reopenBrowser() = 0;
};

class AppleSignInCoordinator {
public:
    virtual ~AppleSignInCoordinator() = default;
    virtual void signIn(SignInCompletion done) = 0;
    // Whether the URL was the awaited callback (scheme "lodra", host
    // "apple-auth") and resumed the sign-in.
    virtual bool handleCallbackURL(const QUrl& url) = 0;
    virtual void cancelPending() = 0;
    virtual void reopenBrowser() = 0;
};

// For builds and tests without sign-in: every sign-in ends as not configured.
class InertGoogleSignInCoordinator final : public GoogleSignInCoordinator {
public:
    void signIn(SignInCompletion done) override { done(SignInFailure::of(AuthError::googleNotConfigured)); }
    bool handleURL(const QUrl&) override { return false; }
    void cancel() override {}
    void reopenBrowser() override {}
};

class InertAppleSignInCoordinator final : public AppleSignInCoordinator {
public:
    void signIn(SignInCompletion done) override { done(SignInFailure::of(AuthError::appleNotConfigured)); }
    bool handleCallbackURL(const QUrl&) override { return false; }
    void cancelPending() override {}
    void reopenBrowser() override {}
};

} // namespace lodra
