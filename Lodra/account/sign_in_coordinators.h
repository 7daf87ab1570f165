#pragma once
// The two sign-in coordinators, as the window's URL handling sees them. Main
// thread.
#include <QUrl>

namespace lodra {

class GoogleSignInCoordinator {
public:
    virtual ~GoogleSignInCoordinator() = default;
    // Whether the URL was consumed (only a redirect URL while a sign-in waits).
    virtual bool handleURL(const QUrl& url) = 0;
};

class AppleSignInCoordinator {
public:
    virtual ~AppleSignInCoordinator() = default;
    // Whether the URL was handled (scheme "lodra", host "apple-auth").
    virtual bool handleCallbackURL(const QUrl& url) = 0;
};

// Stand in until sign-in exists: they take no URL.
class InertGoogleSignInCoordinator final : public GoogleSignInCoordinator {
public:
    bool handleURL(const QUrl&) override { return false; }
};

class InertAppleSignInCoordinator final : public AppleSignInCoordinator {
public:
    bool handleCallbackURL(const QUrl&) override { return false; }
};

} // namespace lodra
