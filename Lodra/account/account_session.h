#pragma once
// The account: who is signed in (kept across launches under
// "lodra.auth.user"), the Apple and Google sign-ins and their progress, and
// signing out. One sign-in attempt at a time: each has a number, a newer one
// (or a sign-out) ends the one that waits, and only the current attempt's end
// touches the published state. Main thread.
#include "Lodra/account/auth_user.h"
#include "Lodra/account/browser_sign_in.h"
#include "Lodra/account/sign_in_coordinators.h"
#include "Lodra/core/l10n.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lodra {

class Settings;

class AccountSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    Q_PROPERTY(QVariant currentUser READ currentUserValue NOTIFY currentUserChanged)
    Q_PROPERTY(bool authInFlight READ authInFlight NOTIFY authInFlightChanged)
    // "apple", "google", or "" when no sign-in runs.
    Q_PROPERTY(QString authProviderInFlight READ authProviderInFlightName NOTIFY authProviderInFlightChanged)
    // Whether this build offers sign-in at all (the sign-in screen is shown
    // only then), and which providers.
    Q_PROPERTY(bool signInAvailable READ signInAvailable CONSTANT)
    Q_PROPERTY(bool googleConfigured READ googleConfigured CONSTANT)
    Q_PROPERTY(bool appleConfigured READ appleConfigured CONSTANT)
    Q_PROPERTY(QString termsURL READ termsURL CONSTANT)
    Q_PROPERTY(QString privacyURL READ privacyURL CONSTANT)

public:
    using MakeGoogle = std::function<std::unique_ptr<GoogleSignInCoordinator>(const SignInContext&)>;
    using MakeApple = std::function<std::unique_ptr<AppleSignInCoordinator>(const SignInContext&)>;

    struct Parts {
        SignInConfig config = SignInConfig::unconfigured();
        MakeGoogle makeGoogle;
        MakeApple makeApple;
        std::shared_ptr<SecretStore> keychain;
        std::function<void(const QUrl&)> openBrowser;
        std::function<void(const QString&)> showToast;
        std::function<const L10n&()> strings;
        std::chrono::milliseconds waitLimit = std::chrono::minutes(10);
    };

    AccountSession(Settings& settings, Parts parts, QObject* parent = nullptr);
    ~AccountSession() override;

    // The user stored under "lodra.auth.user"; none when absent or unreadable.
    static std::optional<AuthUser> loadSavedUser(const Settings& settings);

    [[nodiscard]] const std::optional<AuthUser>& currentUser() const { return currentUser_; }
    [[nodiscard]] QVariant currentUserValue() const;
    // Publishes and stores the user (removes the stored one for none).
    void setCurrentUser(std::optional<AuthUser> user);
    [[nodiscard]] bool authInFlight() const { return authInFlight_; }
    [[nodiscard]] std::optional<AuthProvider> authProviderInFlight() const { return authProviderInFlight_; }
    [[nodiscard]] QString authProviderInFlightName() const;
    [[nodiscard]] quint64 attempt() const { return attempt_; }
    [[nodiscard]] const SignInConfig& config() const { return parts_.config; }
    [[nodiscard]] bool signInAvailable() const { return parts_.config.anyConfigured(); }
    [[nodiscard]] bool googleConfigured() const { return parts_.config.googleConfigured(); }
    [[nodiscard]] bool appleConfigured() const { return parts_.config.appleConfigured(); }
    [[nodiscard]] QString termsURL() const { return parts_.config.termsURL().toString(); }
    [[nodiscard]] QString privacyURL() const { return parts_.config.privacyURL().toString(); }

    Q_INVOKABLE void signInWithApple();
    Q_INVOKABLE void signInWithGoogle();
    // Ends a waiting sign-in, deletes the Google refresh token (whoever was
    // signed in), forgets the user and says so.
    Q_INVOKABLE void signOut();
    // The sign-in screen's "Reopen browser": the page of the provider in flight.
    Q_INVOKABLE void reopenBrowser();
    // The sign-in screen's "Cancel": ends a waiting sign-in of either provider.
    Q_INVOKABLE void cancelSignIn();
    // Opens a web page; a text that is no URL does nothing.
    Q_INVOKABLE void openInBrowser(const QString& urlText);

    void completeSignIn(const AuthUser& user);
    void handleAuthError(const SignInFailure& failure);
    // A URL opened into the application: Google's coordinator first, then Apple's.
    void handleOpenURL(const QUrl& url);

    // Created on first use.
    GoogleSignInCoordinator& googleSignIn();
    AppleSignInCoordinator& appleSignIn();

signals:
    void currentUserChanged();
    void authInFlightChanged();
    void authProviderInFlightChanged();
    // The browser came back: the window should come to the front.
    void activationRequested();

private:
    [[nodiscard]] SignInContext context();
    void begin(AuthProvider provider);
    void end(quint64 attempt);
    void setAuthInFlight(bool on);
    void setAuthProviderInFlight(std::optional<AuthProvider> provider);

    Settings& settings_;
    Parts parts_;
    std::optional<AuthUser> currentUser_;
    bool authInFlight_ = false;
    std::optional<AuthProvider> authProviderInFlight_;
    quint64 attempt_ = 0;
    std::unique_ptr<GoogleSignInCoordinator> googleSignIn_;
    std::unique_ptr<AppleSignInCoordinator> appleSignIn_;
};

} // namespace lodra
