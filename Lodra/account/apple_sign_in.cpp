#include "Lodra/account/apple_sign_in.h"

#include "Lodra/account/oauth.h"

#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcApple, "lodra.account.apple")

namespace lodra {

AppleBrowserSignIn::AppleBrowserSignIn(SignInContext context)
    : context_(std::move(context))
{
    waitTimer_.setSingleShot(true);
    QObject::connect(&waitTimer_, &QTimer::timeout, [this] {
        qCInfo(lcApple) << "[auth] apple: the browser did not come back in time";
        finish(SignInFailure::expired());
    });
}

AppleBrowserSignIn::~AppleBrowserSignIn() = default;

QUrl AppleBrowserSignIn::authorizationURL(const QString& state) const
{
    QUrlQuery query;
    query.setQueryItems({{QStringLiteral("client_id"), context_.config.appleServicesId},
                         {QStringLiteral("redirect_uri"), context_.config.appleCallbackEndpoint().toString()},
                         {QStringLiteral("response_type"), QStringLiteral("code id_token")},
                         {QStringLiteral("scope"), QStringLiteral("name email")},
                         {QStringLiteral("response_mode"), QStringLiteral("form_post")},
                         {QStringLiteral("state"), state}});
    QUrl url = context_.config.appleAuthorizeURL;
    url.setQuery(query);
    return url;
}

void AppleBrowserSignIn::signIn(SignInCompletion done)
{
    if (!context_.config.appleConfigured()) {
        done(SignInFailure::of(AuthError::appleNotConfigured));
        return;
    }
    cancelPending();
    state_ = oauth::randomURLSafeString(32);
    lastAuthURL_ = authorizationURL(state_);
    pending_ = std::move(done);
    waitTimer_.start(context_.waitLimit);
    qCInfo(lcApple) << "[auth] apple: waiting for the browser";
    if (context_.openBrowser)
        context_.openBrowser(lastAuthURL_);
}

bool AppleBrowserSignIn::handleCallbackURL(const QUrl& url)
{
    if (url.scheme().toLower() != QStringLiteral("lodra") || url.host() != QStringLiteral("apple-auth"))
        return false;
    if (!pending_) {
        qCInfo(lcApple) << "[auth] apple: a callback arrived while no sign-in waits";
        return false;
    }
    const auto read = oauth::readAppleCallback(url, state_);
    // Any web page can open a lodra: link. One that does not carry this
    // request's state is not the answer: the sign-in goes on waiting for its
    // own, its cancel or its time limit.
    if (const auto* error = std::get_if<AuthError>(&read); error && *error == AuthError::stateMismatch) {
        qCWarning(lcApple) << "[auth] apple: ignored a callback that does not carry this sign-in's state";
        return false;
    }
    if (context_.bringToFront)
        context_.bringToFront();
    if (const auto* identity = std::get_if<ProviderIdentity>(&read)) {
        finish(*identity);
    } else {
        const auto failure = SignInFailure::of(std::get<AuthError>(read));
        qCInfo(lcApple) << "[auth] apple:" << failure.describe();
        finish(failure);
    }
    return true;
}

void AppleBrowserSignIn::cancelPending()
{
    if (pending_)
        finish(SignInFailure::of(AuthError::cancelled));
}

void AppleBrowserSignIn::reopenBrowser()
{
    if (pending_ && lastAuthURL_.isValid() && context_.openBrowser)
        context_.openBrowser(lastAuthURL_);
}

void AppleBrowserSignIn::finish(SignInResult result)
{
    waitTimer_.stop();
    // Emptied before the call: the completion may start the next sign-in.
    auto done = std::exchange(pending_, {});
    if (done)
        done(std::move(result));
}

} // namespace lodra
