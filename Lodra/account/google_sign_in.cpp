#include "Lodra/account/google_sign_in.h"

#include "Lodra/account/loopback_redirect_server.h"
#include "Lodra/account/oauth.h"
#include "Nerova/core/json_parse.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcGoogle, "lodra.account.google")

namespace lodra {

GoogleLoopbackSignIn::GoogleLoopbackSignIn(SignInContext context)
    : context_(std::move(context))
{
    waitTimer_.setSingleShot(true);
    QObject::connect(&waitTimer_, &QTimer::timeout, [this] {
        qCInfo(lcGoogle) << "[auth] google: the browser did not come back in time";
        finish(SignInFailure::expired());
    });
}

GoogleLoopbackSignIn::~GoogleLoopbackSignIn()
{
    if (reply_) {
        reply_->disconnect();
        reply_->abort();
    }
}

QString GoogleLoopbackSignIn::redirectUri() const
{
    return server_ ? server_->redirectUri() : QString();
}

void GoogleLoopbackSignIn::signIn(SignInCompletion done)
{
    if (!context_.config.googleConfigured()) {
        done(SignInFailure::of(AuthError::googleNotConfigured));
        return;
    }
    cancel();
    Pending pending{std::move(done), oauth::randomURLSafeString(64), oauth::randomURLSafeString(32), {}};
    auto server = std::make_unique<LoopbackRedirectServer>(redirectPath, pending.state, context_.browserDoneText,
                                                           [this](const QUrl& url) { handleURL(url); });
    if (!server->listen()) {
        pending.done(SignInFailure::transport(QStringLiteral("no loopback port")));
        return;
    }
    pending.redirectUri = server->redirectUri();
    server_ = std::move(server);

    QUrlQuery query;
    query.setQueryItems({{QStringLiteral("client_id"), context_.config.googleClientId},
                         {QStringLiteral("redirect_uri"), pending.redirectUri},
                         {QStringLiteral("response_type"), QStringLiteral("code")},
                         {QStringLiteral("scope"), QStringLiteral("openid email profile")},
                         {QStringLiteral("code_challenge"), oauth::codeChallenge(pending.verifier)},
                         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                         {QStringLiteral("state"), pending.state},
                         {QStringLiteral("prompt"), QStringLiteral("select_account")}});
    QUrl url = context_.config.googleAuthorizeURL;
    url.setQuery(query);
    lastAuthURL_ = url;
    pending_ = std::move(pending);
    waitTimer_.start(context_.waitLimit);
    qCInfo(lcGoogle) << "[auth] google: waiting for the browser on loopback port" << server_->port();
    if (context_.openBrowser)
        context_.openBrowser(lastAuthURL_);
}

bool GoogleLoopbackSignIn::handleURL(const QUrl& url)
{
    // Only the loopback server's own redirect, and only while it waits.
    if (!pending_.done || !server_ || reply_)
        return false;
    const QUrl expected(pending_.redirectUri);
    if (url.scheme() != expected.scheme() || url.host() != expected.host() || url.port() != expected.port()
        || url.path() != expected.path())
        return false;
    waitTimer_.stop();
    dropServer();
    if (context_.bringToFront)
        context_.bringToFront();
    const auto read = oauth::readGoogleRedirect(url, pending_.state);
    if (const auto* error = std::get_if<AuthError>(&read)) {
        const auto failure = SignInFailure::of(*error);
        qCInfo(lcGoogle) << "[auth] google:" << failure.describe();
        finish(failure);
        return true;
    }
    exchangeCode(std::get<QString>(read), pending_);
    return true;
}

void GoogleLoopbackSignIn::exchangeCode(const QString& code, Pending pending)
{
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(context_.config.googleTokenURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(static_cast<int>(context_.tokenTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QList<std::pair<QString, QString>> form{{QStringLiteral("client_id"), context_.config.googleClientId},
                                            {QStringLiteral("code"), code},
                                            {QStringLiteral("code_verifier"), pending.verifier},
                                            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                            {QStringLiteral("redirect_uri"), pending.redirectUri}};
    if (!context_.config.googleClientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), context_.config.googleClientSecret});
    reply_ = network_->post(request, oauth::formURLEncoded(form));
    QObject::connect(reply_.data(), &QNetworkReply::finished, reply_.data(), [this, reply = reply_.data()] { tokenAnswer(reply); });
}

void GoogleLoopbackSignIn::tokenAnswer(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_ = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: refused, unreachable, TLS, or the time limit.
        const QString detail = reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("timed out")
                                                                                        : reply->errorString();
        qCWarning(lcGoogle) << "[auth] google: token request failed:" << detail;
        finish(SignInFailure::transport(detail));
        return;
    }
    if (status.toInt() < 200 || status.toInt() > 299) {
        qCWarning(lcGoogle) << "[auth] google: the token endpoint answered HTTP" << status.toInt();
        finish(SignInFailure::of(AuthError::tokenExchangeFailed));
        return;
    }
    const QByteArray body = reply->readAll();
    const auto json = nerova::parseJson(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    const auto idToken = json.is_object() ? json.find("id_token") : json.end();
    if (!json.is_object() || idToken == json.end() || !idToken->is_string()) {
        qCWarning(lcGoogle) << "[auth] google: the token answer is not a token response";
        finish(SignInFailure::of(AuthError::tokenExchangeFailed));
        return;
    }
    const auto claims = oauth::decodeIDTokenClaims(QString::fromStdString(idToken->get<std::string>()));
    QString problem = claims ? oauth::idTokenProblem(*claims, context_.config.googleClientId, context_.now())
                             : QStringLiteral("not readable");
    const ProviderIdentity identity = claims ? oauth::identityFromClaims(*claims) : ProviderIdentity{};
    if (problem.isEmpty() && identity.sub.isEmpty())
        problem = QStringLiteral("no subject");
    if (!problem.isEmpty()) {
        qCWarning(lcGoogle) << "[auth] google: ID token refused:" << problem;
        finish(SignInFailure{SignInFailure::Kind::auth, AuthError::invalidIDToken, problem});
        return;
    }
    const auto refresh = json.find("refresh_token");
    if (refresh != json.end() && refresh->is_string() && context_.keychain)
        context_.keychain->set(QString::fromStdString(refresh->get<std::string>()), googleRefreshTokenAccount);
    qCInfo(lcGoogle) << "[auth] google: signed in";
    finish(identity);
}

void GoogleLoopbackSignIn::cancel()
{
    if (!pending_.done)
        return;
    if (reply_) {
        auto* reply = reply_.data();
        reply_ = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    finish(SignInFailure::of(AuthError::cancelled));
}

void GoogleLoopbackSignIn::reopenBrowser()
{
    if (pending_.done && server_ && lastAuthURL_.isValid() && context_.openBrowser)
        context_.openBrowser(lastAuthURL_);
}

void GoogleLoopbackSignIn::dropServer()
{
    // Later: this may run inside the server's own delivery of the redirect.
    if (server_) {
        server_->close();
        server_.release()->deleteLater();
    }
}

void GoogleLoopbackSignIn::finish(SignInResult result)
{
    waitTimer_.stop();
    dropServer();
    auto done = std::exchange(pending_.done, {});
    pending_ = {};
    if (done)
        done(std::move(result));
}

} // namespace lodra
