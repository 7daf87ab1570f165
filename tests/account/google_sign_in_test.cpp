// Google sign-in against a loopback token endpoint, with a test client: the
// browser's way back through the one-shot redirect server, the token request,
// every kind of token answer, and what reaches the keychain.
#include "Lodra/account/google_sign_in.h"
#include "Lodra/account/oauth.h"
#include "account_test_support.h"
#include "loopback_http.h"

#include <QTest>
#include <QUrlQuery>

using namespace lodra;
using namespace lodra::test;

namespace {

struct GoogleFixture {
    TokenEndpoint endpoint;
    std::shared_ptr<RecordingSecretStore> keychain = std::make_shared<RecordingSecretStore>();
    std::vector<QUrl> opened;
    int fronts = 0;
    std::unique_ptr<GoogleLoopbackSignIn> google;
    std::vector<SignInResult> results;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);

    explicit GoogleFixture(std::chrono::milliseconds tokenTimeout = std::chrono::seconds(60), std::optional<QUrl> tokenURL = {})
    {
        SignInContext c;
        c.config = configuredConfig();
        c.config.googleTokenURL = tokenURL.value_or(endpoint.url());
        c.openBrowser = [this](const QUrl& url) { opened.push_back(url); };
        c.bringToFront = [this] { ++fronts; };
        c.keychain = keychain;
        c.tokenTimeout = tokenTimeout;
        c.browserDoneText = QStringLiteral("done");
        c.now = [this] { return now; };
        google = std::make_unique<GoogleLoopbackSignIn>(c);
    }
    void signIn()
    {
        google->signIn([this](SignInResult r) { results.push_back(std::move(r)); });
    }
    [[nodiscard]] QString param(const char* name) const
    {
        return QUrlQuery(opened.back()).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    }
    // The browser comes back to the redirect URI with this query.
    std::unique_ptr<BrowserRequest> comeBack(const QString& query, const QString& path = GoogleLoopbackSignIn::redirectPath)
    {
        QUrl url(param("redirect_uri"));
        url.setPath(path);
        url.setQuery(query);
        auto request = std::make_unique<BrowserRequest>(url);
        EXPECT_TRUE(spinUntil([&] { return request->status.has_value(); })) << query.toStdString();
        return request;
    }
    bool waitForResult() { return spinUntil([&] { return !results.empty(); }, 10000); }
    [[nodiscard]] const SignInFailure* failure() const { return std::get_if<SignInFailure>(&results.at(0)); }
};

// Every log message while it lives.
struct LogCapture {
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture() : previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; })) { lines.clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

TEST(GoogleSignInTest, TheAuthorizationRequestAndTheTokenRequestBelongTogether)
{
    LogCapture log;
    GoogleFixture f;
    f.endpoint.body = QByteArray::fromStdString(
        nlohmann::json{{"id_token", idToken(googleClaims(1'800'000'600)).toStdString()}, {"refresh_token", "1//rt"}}.dump());
    f.signIn();
    ASSERT_EQ(f.opened.size(), 1u);
    const QUrl page = f.opened.front();
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    QStringList names;
    for (const auto& item : QUrlQuery(page).queryItems())
        names << item.first;
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "prompt"}));
    EXPECT_EQ(f.param("client_id"), testClientId);
    EXPECT_EQ(f.param("scope"), QStringLiteral("openid email profile"));
    EXPECT_EQ(f.param("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(f.param("state").size(), 43);
    const QUrl redirect(f.param("redirect_uri"));
    EXPECT_EQ(redirect.scheme(), QStringLiteral("http"));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(redirect.port(), 0);
    EXPECT_EQ(redirect.path(), QStringLiteral("/oauth2redirect"));
    EXPECT_EQ(f.google->redirectUri(), redirect.toString());

    const auto browser = f.comeBack("state=" + f.param("state") + "&code=4%2F0Ab%20c&scope=email");
    EXPECT_EQ(*browser->status, 200);
    EXPECT_TRUE(browser->answer.contains("done"));
    EXPECT_TRUE(browser->answer.contains("Cache-Control: no-store"));
    ASSERT_TRUE(f.waitForResult());
    EXPECT_EQ(f.fronts, 1);

    ASSERT_EQ(f.endpoint.requests.size(), 1u);
    const HttpRequest& r = f.endpoint.requests.front();
    EXPECT_EQ(r.requestLine, QByteArray("POST /token HTTP/1.1"));
    EXPECT_TRUE(r.headers.toLower().contains("content-type: application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromUtf8(r.body));
    EXPECT_EQ(form.queryItemValue("grant_type"), QStringLiteral("authorization_code"));
    EXPECT_EQ(form.queryItemValue("client_id", QUrl::FullyDecoded), testClientId);
    EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), QStringLiteral("4/0Ab c"));
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect.toString());
    const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_EQ(oauth::codeChallenge(verifier), f.param("code_challenge"));
    EXPECT_FALSE(form.hasQueryItem("client_secret"));

    // The log tells what happened without the state, code, verifier or tokens.
    EXPECT_FALSE(LogCapture::lines.isEmpty());
    for (const QString& line : LogCapture::lines) {
        for (const QString& secret : {f.param("state"), QStringLiteral("0Ab"), verifier, QStringLiteral("1//rt"),
                                      idToken(googleClaims(1'800'000'600)).section('.', 1, 1)})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST(GoogleSignInTest, TokenAnswers)
{
    const QString good = idToken(googleClaims(1'800'000'600));
    nlohmann::json otherClient = googleClaims(1'800'000'600);
    otherClient["aud"] = "999-other.apps.googleusercontent.com";
    const QString foreign = idToken(otherClient);
    const QString expired = idToken(googleClaims(1'799'999'000));
    const auto answer = [](const QString& token, bool refresh) {
        nlohmann::json j{{"id_token", token.toStdString()}, {"access_token", "ya29.x"}, {"expires_in", 3599}};
        if (refresh)
            j["refresh_token"] = "1//rt";
        return QByteArray::fromStdString(j.dump());
    };
    enum class Outcome { signedIn, exchangeFailed, invalidToken, transport };
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        Outcome outcome;
        bool refreshStored;
    };
    const Case cases[] = {
        {"200 with a refresh token", 200, answer(good, true), Outcome::signedIn, true},
        {"200 without a refresh token", 200, answer(good, false), Outcome::signedIn, false},
        {"400", 400, R"({"error":"invalid_grant"})", Outcome::exchangeFailed, false},
        {"not JSON", 200, "<html>hello</html>", Outcome::exchangeFailed, false},
        {"no ID token", 200, R"({"access_token":"ya29.x","refresh_token":"1//rt"})", Outcome::exchangeFailed, false},
        {"ID token of another client", 200, answer(foreign, true), Outcome::invalidToken, false},
        {"expired ID token", 200, answer(expired, true), Outcome::invalidToken, false},
        {"unreadable ID token", 200, answer(QStringLiteral("a.b"), true), Outcome::invalidToken, false},
        {"no answer within the time limit", 0, {}, Outcome::transport, false},
        {"connection refused", -1, {}, Outcome::transport, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QUrl> tokenURL;
        if (c.status == -1)
            tokenURL = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(closedPort()));
        GoogleFixture f(std::chrono::milliseconds(c.status == 0 ? 300 : 60'000), tokenURL);
        f.endpoint.status = c.status;
        f.endpoint.body = c.body;
        f.signIn();
        f.comeBack("state=" + f.param("state") + "&code=4");
        ASSERT_TRUE(f.waitForResult());
        switch (c.outcome) {
        case Outcome::signedIn:
            ASSERT_TRUE(std::holds_alternative<ProviderIdentity>(f.results[0]));
            EXPECT_EQ(std::get<ProviderIdentity>(f.results[0]).sub, QStringLiteral("10769150350006150715"));
            EXPECT_EQ(std::get<ProviderIdentity>(f.results[0]).name, QStringLiteral("Ada Lovelace"));
            break;
        case Outcome::exchangeFailed:
        case Outcome::invalidToken:
            ASSERT_TRUE(f.failure());
            EXPECT_EQ(f.failure()->kind, SignInFailure::Kind::auth);
            EXPECT_EQ(f.failure()->error, c.outcome == Outcome::exchangeFailed ? AuthError::tokenExchangeFailed : AuthError::invalidIDToken);
            break;
        case Outcome::transport:
            ASSERT_TRUE(f.failure());
            EXPECT_EQ(f.failure()->kind, SignInFailure::Kind::transport);
            break;
        }
        if (c.refreshStored)
            EXPECT_EQ(f.keychain->items, (std::map<QString, QString>{{googleRefreshTokenAccount, QStringLiteral("1//rt")}}));
        else
            EXPECT_TRUE(f.keychain->calls.empty());
        EXPECT_EQ(f.results.size(), 1u);
    }
}

TEST(GoogleSignInTest, TheRedirectServerTakesOnlyItsOwnRedirectAndThenCloses)
{
    GoogleFixture f;
    f.signIn();
    const QString state = f.param("state");
    EXPECT_EQ(*f.comeBack("state=" + state + "&code=4", "/elsewhere")->status, 404);
    EXPECT_EQ(*f.comeBack("code=4")->status, 400);
    EXPECT_EQ(*f.comeBack("state=forged&code=4")->status, 400);
    EXPECT_FALSE(f.google->handleURL(QUrl("lodra://apple-auth?state=" + state)));
    EXPECT_FALSE(f.google->handleURL(QUrl("http://127.0.0.1:1/oauth2redirect?state=" + state + "&code=4")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.results.empty());
    EXPECT_TRUE(f.google->waiting());

    f.google->reopenBrowser();
    EXPECT_EQ(f.opened.size(), 2u);
    EXPECT_EQ(f.opened[1], f.opened[0]);

    // The user declined at Google: the redirect carries an error.
    EXPECT_EQ(*f.comeBack("state=" + state + "&error=access_denied")->status, 200);
    ASSERT_TRUE(f.waitForResult());
    EXPECT_TRUE(f.failure()->isCancellation());
    EXPECT_EQ(*f.comeBack("state=" + state + "&code=4")->status, -1); // closed
    EXPECT_TRUE(f.endpoint.requests.empty());
    f.google->reopenBrowser();
    EXPECT_EQ(f.opened.size(), 2u);
}

TEST(GoogleSignInTest, ANewerSignInOrACancelEndsTheWaitAndClosesItsPort)
{
    GoogleFixture f(std::chrono::seconds(60));
    f.endpoint.status = 0; // the token request, when it comes, hangs
    f.signIn();
    const QString firstState = f.param("state");
    const QString firstRedirect = f.param("redirect_uri");
    f.signIn();
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_TRUE(f.failure()->isCancellation());
    EXPECT_NE(f.param("state"), firstState);
    BrowserRequest late(QUrl(firstRedirect + "?state=" + firstState + "&code=4"));
    ASSERT_TRUE(spinUntil([&] { return late.status.has_value(); }));
    EXPECT_EQ(*late.status, -1);

    // Cancel while the token request runs: it ends at once as cancelled.
    f.comeBack("state=" + f.param("state") + "&code=4");
    ASSERT_TRUE(spinUntil([&] { return f.endpoint.requests.size() == 1; }));
    f.google->cancel();
    ASSERT_EQ(f.results.size(), 2u);
    EXPECT_TRUE(std::get<SignInFailure>(f.results[1]).isCancellation());
    QTest::qWait(100);
    EXPECT_EQ(f.results.size(), 2u);

    SignInConfig unconfigured = configuredConfig();
    unconfigured.googleClientId = QStringLiteral("YOUR_GOOGLE_CLIENT_ID");
    SignInContext c;
    c.config = unconfigured;
    GoogleLoopbackSignIn refused(c);
    std::optional<SignInResult> result;
    refused.signIn([&](SignInResult r) { result = std::move(r); });
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<SignInFailure>(*result).error, AuthError::googleNotConfigured);
}
