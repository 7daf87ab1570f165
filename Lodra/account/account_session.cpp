#include "Lodra/account/account_session.h"

#include "Lodra/account/keychain.h"
#include "Lodra/core/setting_keys.h"
#include "Lodra/core/settings.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcAccount, "lodra.account")

namespace lodra {
namespace {

QString rawName(AuthProvider provider)
{
    return provider == AuthProvider::apple ? QStringLiteral("apple") : QStringLiteral("google");
}

} // namespace

AccountSession::AccountSession(Settings& settings, Parts parts, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , parts_(std::move(parts))
    , currentUser_(loadSavedUser(settings))
{
    if (!parts_.makeGoogle)
        parts_.makeGoogle = [](const SignInContext&) { return std::make_unique<InertGoogleSignInCoordinator>(); };
    if (!parts_.makeApple)
        parts_.makeApple = [](const SignInContext&) { return std::make_unique<InertAppleSignInCoordinator>(); };
    if (!parts_.keychain)
        parts_.keychain = std::make_shared<NoSecretStore>();
}

AccountSession::~AccountSession()
{
    // Ending sign-ins report to an account that is going away: drop them.
    ++attempt_;
    googleSignIn_.reset();
    appleSignIn_.reset();
}

std::optional<AuthUser> AccountSession::loadSavedUser(const Settings& settings)
{
    return AuthUser::loadSaved(settings);
}

QVariant AccountSession::currentUserValue() const
{
    if (!currentUser_)
        return {};
    return QVariantMap{{QStringLiteral("provider"), rawName(currentUser_->provider)},
                       {QStringLiteral("id"), currentUser_->id},
                       {QStringLiteral("displayName"), currentUser_->displayName.value_or(QString())},
                       {QStringLiteral("email"), currentUser_->email.value_or(QString())},
                       {QStringLiteral("displayLabel"), currentUser_->displayLabel()}};
}

void AccountSession::setCurrentUser(std::optional<AuthUser> user)
{
    if (user)
        settings_.set(settingKeys::authUser, user->toJson());
    else
        settings_.remove(settingKeys::authUser);
    if (user == currentUser_)
        return;
    currentUser_ = std::move(user);
    emit currentUserChanged();
}

QString AccountSession::authProviderInFlightName() const
{
    return authProviderInFlight_ ? rawName(*authProviderInFlight_) : QString();
}

void AccountSession::setAuthInFlight(bool on)
{
    if (authInFlight_ == on)
        return;
    authInFlight_ = on;
    emit authInFlightChanged();
}

void AccountSession::setAuthProviderInFlight(std::optional<AuthProvider> provider)
{
    if (authProviderInFlight_ == provider)
        return;
    authProviderInFlight_ = provider;
    emit authProviderInFlightChanged();
}

SignInContext AccountSession::context()
{
    SignInContext c;
    c.config = parts_.config;
    c.openBrowser = parts_.openBrowser;
    c.bringToFront = [self = QPointer<AccountSession>(this)] {
        if (self)
            emit self->activationRequested();
    };
    c.keychain = parts_.keychain;
    c.waitLimit = parts_.waitLimit;
    if (parts_.strings)
        c.browserDoneText = parts_.strings().gateBrowserDone;
    return c;
}

GoogleSignInCoordinator& AccountSession::googleSignIn()
{
    if (!googleSignIn_)
        googleSignIn_ = parts_.makeGoogle(context());
    return *googleSignIn_;
}

AppleSignInCoordinator& AccountSession::appleSignIn()
{
    if (!appleSignIn_)
        appleSignIn_ = parts_.makeApple(context());
    return *appleSignIn_;
}

void AccountSession::begin(AuthProvider provider)
{
    // A newer attempt replaces a waiting one, whatever its provider; the
    // older one's end is then ignored.
    ++attempt_;
    if (authInFlight_) {
        if (googleSignIn_)
            googleSignIn_->cancel();
        if (appleSignIn_)
            appleSignIn_->cancelPending();
    }
    setAuthInFlight(true);
    setAuthProviderInFlight(provider);
}

void AccountSession::end(quint64 attempt)
{
    if (attempt != attempt_)
        return;
    setAuthInFlight(false);
    setAuthProviderInFlight(std::nullopt);
}

void AccountSession::signInWithApple()
{
    if (!parts_.config.appleConfigured()) {
        if (parts_.showToast)
            parts_.showToast(errorDescription(AuthError::appleNotConfigured));
        return;
    }
    begin(AuthProvider::apple);
    const quint64 attempt = attempt_;
    qCInfo(lcAccount) << "[auth] sign-in" << attempt << "with apple";
    appleSignIn().signIn([this, attempt, self = QPointer<AccountSession>(this)](SignInResult result) {
        if (!self || attempt != attempt_)
            return;
        if (const auto* identity = std::get_if<ProviderIdentity>(&result)) {
            // Apple sends the name and address only the first time: keep the
            // ones we know for the same user.
            const auto& earlier = currentUser_;
            const bool same = earlier && earlier->id == identity->sub;
            AuthUser user{AuthProvider::apple, identity->sub,
                          identity->name ? identity->name : (same ? earlier->displayName : std::nullopt),
                          identity->email ? identity->email : (same ? earlier->email : std::nullopt)};
            completeSignIn(user);
        } else {
            handleAuthError(std::get<SignInFailure>(result));
        }
        end(attempt);
    });
}

void AccountSession::signInWithGoogle()
{
    if (!parts_.config.googleConfigured()) {
        if (parts_.showToast && parts_.strings)
            parts_.showToast(parts_.strings().loginGoogleUnconfigured);
        return;
    }
    begin(AuthProvider::google);
    const quint64 attempt = attempt_;
    qCInfo(lcAccount) << "[auth] sign-in" << attempt << "with google";
    googleSignIn().signIn([this, attempt, self = QPointer<AccountSession>(this)](SignInResult result) {
        if (!self || attempt != attempt_)
            return;
        if (const auto* identity = std::get_if<ProviderIdentity>(&result))
            completeSignIn(AuthUser{AuthProvider::google, identity->sub, identity->name, identity->email});
        else
            handleAuthError(std::get<SignInFailure>(result));
        end(attempt);
    });
}

void AccountSession::completeSignIn(const AuthUser& user)
{
    setCurrentUser(user);
    if (parts_.showToast && parts_.strings)
        parts_.showToast(parts_.strings().toastSignedIn(user.displayLabel()));
}

void AccountSession::handleAuthError(const SignInFailure& failure)
{
    if (failure.isCancellation())
        return;
    qCInfo(lcAccount) << "[auth] sign-in failed:" << failure.describe();
    if (parts_.showToast && parts_.strings)
        parts_.showToast(parts_.strings().toastLoginFailed);
}

void AccountSession::signOut()
{
    ++attempt_;
    if (googleSignIn_)
        googleSignIn_->cancel();
    if (appleSignIn_)
        appleSignIn_->cancelPending();
    setAuthInFlight(false);
    setAuthProviderInFlight(std::nullopt);
    parts_.keychain->remove(googleRefreshTokenAccount);
    setCurrentUser(std::nullopt);
    qCInfo(lcAccount) << "[auth] signed out";
    if (parts_.showToast && parts_.strings)
        parts_.showToast(parts_.strings().toastSignedOut);
}

void AccountSession::reopenBrowser()
{
    if (!authProviderInFlight_)
        return;
    if (*authProviderInFlight_ == AuthProvider::apple)
        appleSignIn().reopenBrowser();
    else
        googleSignIn().reopenBrowser();
}

void AccountSession::cancelSignIn()
{
    googleSignIn().cancel();
    appleSignIn().cancelPending();
}

void AccountSession::openInBrowser(const QString& urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !url.isValid() || url.scheme().isEmpty() || !parts_.openBrowser)
        return;
    parts_.openBrowser(url);
}

void AccountSession::handleOpenURL(const QUrl& url)
{
    if (googleSignIn().handleURL(url))
        return;
    appleSignIn().handleCallbackURL(url);
}

} // namespace lodra
