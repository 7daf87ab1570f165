// The plain pieces of the browser sign-ins: PKCE, form encoding, reading the
// providers' answers and the ID token, and the Apple sign-in's wait.
#include "Lodra/account/apple_sign_in.h"
#include "Lodra/account/oauth.h"
#include "account_test_support.h"

#include <QUrlQuery>

using namespace lodra;
using namespace lodra::test;

TEST(OAuthTest, PkceChallengeMatchesRfc7636AndRandomValuesAreUrlSafe)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(oauth::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    for (const auto& [bytes, length] : {std::pair{32, 43}, std::pair{64, 86}}) {
        const QString a = oauth::randomURLSafeString(bytes);
        const QString b = oauth::randomURLSafeString(bytes);
        EXPECT_EQ(a.size(), length);
        EXPECT_TRUE(urlSafe.match(a).hasMatch()) << a.toStdString();
        EXPECT_NE(a, b);
    }
}

TEST(OAuthTest, FormEncodingLeavesOnlyUnreservedCharacters)
{
    EXPECT_EQ(oauth::formURLEncoded({{"code", "4/0A b+c&d=é~._-"}, {"redirect_uri", "http://127.0.0.1:5/x"}}),
              QByteArray("code=4%2F0A%20b%2Bc%26d%3D%C3%A9~._-&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fx"));
}

TEST(OAuthTest, AppleCallbacks)
{
    const QString state = QStringLiteral("S1");
    struct Case {
        const char* url;
        std::variant<ProviderIdentity, AuthError> expected;
    };
    const Case cases[] = {
        {"lodra://apple-auth?state=S1&sub=001.abc&name=Ada%20L&email=ada%40example.org",
         ProviderIdentity{QStringLiteral("Ada L"), QStringLiteral("ada@example.org"), QStringLiteral("001.abc")}},
        {"LODRA://apple-auth?state=S1&sub=001&name=&email=", ProviderIdentity{std::nullopt, std::nullopt, QStringLiteral("001")}},
        {"lodra://apple-auth?sub=001", AuthError::stateMismatch},
        {"lodra://apple-auth?state=S0&sub=001", AuthError::stateMismatch},
        {"lodra://apple-auth?state&state=S1&sub=001", AuthError::stateMismatch}, // the first item decides
        {"lodra://apple-auth?state=S1&error=user_cancelled_authorize", AuthError::cancelled},
        {"lodra://apple-auth?state=S1&sub=001&error=invalid_request", AuthError::invalidIDToken},
        {"lodra://apple-auth?state=S1&sub=", AuthError::invalidIDToken},
        {"lodra://apple-auth?state=S1&name=Ada", AuthError::invalidIDToken},
        {"lodra://apple-auth", AuthError::stateMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(oauth::readAppleCallback(QUrl(QString::fromLatin1(c.url)), state), c.expected);
    }
    // A request that never had a state accepts no answer.
    EXPECT_EQ(oauth::readAppleCallback(QUrl("lodra://apple-auth?state=&sub=1"), QString()),
              (std::variant<ProviderIdentity, AuthError>(AuthError::stateMismatch)));
}

TEST(OAuthTest, GoogleRedirects)
{
    const QString state = QStringLiteral("S1");
    struct Case {
        const char* url;
        std::variant<QString, AuthError> expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5000/oauth2redirect?state=S1&code=4%2F0Ab&scope=email", QStringLiteral("4/0Ab")},
        {"http://127.0.0.1:5000/oauth2redirect?code=4", AuthError::stateMismatch},
        {"http://127.0.0.1:5000/oauth2redirect?state=&code=4", AuthError::stateMismatch},
        {"http://127.0.0.1:5000/oauth2redirect?state&code=4", AuthError::stateMismatch},
        {"http://127.0.0.1:5000/oauth2redirect?state=S2&code=4", AuthError::stateMismatch},
        {"http://127.0.0.1:5000/oauth2redirect?state=S1&code=4&error=access_denied", AuthError::cancelled},
        {"http://127.0.0.1:5000/oauth2redirect?state=S1&error", AuthError::cancelled},
        {"http://127.0.0.1:5000/oauth2redirect?state=S1", AuthError::noAuthCode},
        {"http://127.0.0.1:5000/oauth2redirect?state=S1&code", AuthError::noAuthCode},
        {"http://127.0.0.1:5000/oauth2redirect?state=S1&code=", AuthError::noAuthCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(oauth::readGoogleRedirect(QUrl(QString::fromLatin1(c.url)), state), c.expected);
    }
}

TEST(OAuthTest, IdTokenClaimsAreReadAndChecked)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const auto claims = oauth::decodeIDTokenClaims(idToken(googleClaims(1'800'000'600)));
    ASSERT_TRUE(claims);
    EXPECT_EQ(oauth::idTokenProblem(*claims, testClientId, now), QString());
    EXPECT_EQ(oauth::identityFromClaims(*claims),
              (ProviderIdentity{QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.org"), QStringLiteral("10769150350006150715")}));

    // Payloads whose Base64 needs one and two padding characters.
    for (const std::string payload : {R"({"sub":"ab"})", R"({"sub":"abc"})", R"({"sub":"abcd"})"}) {
        const QByteArray middle = QByteArray::fromStdString(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const auto read = oauth::decodeIDTokenClaims(QStringLiteral("h.") + QString::fromLatin1(middle) + QStringLiteral(".s"));
        ASSERT_TRUE(read) << payload;
        EXPECT_EQ(read->dump(), payload);
    }
    for (const char* broken : {"h..s", "h.e30", "h.e30.s.x", "h.!!!.s", "h.WzFd.s" /* [1] */, "h.bm90IGpzb24.s"})
        EXPECT_FALSE(oauth::decodeIDTokenClaims(QString::fromLatin1(broken))) << broken;

    const auto name = oauth::identityFromClaims({{"sub", 7}, {"name", 3}, {"email", ""}});
    EXPECT_EQ(name, (ProviderIdentity{std::nullopt, QString(), QString()}));

    struct Case {
        const char* what;
        nlohmann::json change;
        bool accepted;
    };
    const Case cases[] = {
        {"issuer without scheme", {{"iss", "accounts.google.com"}}, true},
        {"audience list with us", {{"aud", {"other", testClientId.toStdString()}}}, true},
        {"another audience", {{"aud", "999-other.apps.googleusercontent.com"}}, false},
        {"no audience", {{"aud", nullptr}}, false},
        {"another authorized party", {{"azp", "999-other"}}, false},
        {"another issuer", {{"iss", "https://evil.example"}}, false},
        {"expired", {{"exp", 1'800'000'000}}, false},
        {"expiry as text", {{"exp", "1900000000"}}, false},
    };
    for (const Case& c : cases) {
        nlohmann::json changed = *claims;
        for (const auto& [key, value] : c.change.items()) {
            if (value.is_null())
                changed.erase(key);
            else
                changed[key] = value;
        }
        EXPECT_EQ(oauth::idTokenProblem(changed, testClientId, now).isEmpty(), c.accepted) << c.what;
    }
}

namespace {

struct AppleFixture {
    std::vector<QUrl> opened;
    int fronts = 0;
    std::unique_ptr<AppleBrowserSignIn> apple;
    std::vector<SignInResult> results;

    explicit AppleFixture(SignInConfig config = configuredConfig(), std::chrono::milliseconds waitLimit = std::chrono::minutes(10))
    {
        SignInContext c;
        c.config = std::move(config);
        c.openBrowser = [this](const QUrl& url) { opened.push_back(url); };
        c.bringToFront = [this] { ++fronts; };
        c.waitLimit = waitLimit;
        apple = std::make_unique<AppleBrowserSignIn>(c);
    }
    void signIn()
    {
        apple->signIn([this](SignInResult r) { results.push_back(std::move(r)); });
    }
    [[nodiscard]] std::optional<AuthError> errorOf(size_t i) const
    {
        const auto* f = std::get_if<SignInFailure>(&results.at(i));
        return f && f->kind == SignInFailure::Kind::auth ? std::optional(f->error) : std::nullopt;
    }
};

} // namespace

TEST(AppleSignInTest, TheAuthorizationPageAndItsCallback)
{
    AppleFixture f;
    f.signIn();
    ASSERT_EQ(f.opened.size(), 1u);
    const QUrl page = f.opened.front();
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), QStringLiteral("https://appleid.apple.com/auth/authorize"));
    EXPECT_EQ(page.query(QUrl::FullyEncoded),
              QStringLiteral("client_id=com.lodra.mac.web&redirect_uri=https://auth.lodra.test/api/apple-callback"
                             "&response_type=code%20id_token&scope=name%20email&response_mode=form_post&state=")
                  + f.apple->state());
    EXPECT_EQ(f.apple->state().size(), 43);

    // Not the callback, or while nothing waits: declined.
    EXPECT_FALSE(f.apple->handleCallbackURL(QUrl("lodra://other?state=" + f.apple->state())));
    EXPECT_FALSE(f.apple->handleCallbackURL(QUrl("https://apple-auth/?state=" + f.apple->state())));
    EXPECT_TRUE(f.results.empty());
    f.apple->reopenBrowser();
    EXPECT_EQ(f.opened.size(), 2u);
    EXPECT_EQ(f.opened.back(), page);

    EXPECT_TRUE(f.apple->handleCallbackURL(QUrl("Lodra://apple-auth?state=" + f.apple->state() + "&sub=001&name=Ada")));
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(std::get<ProviderIdentity>(f.results[0]), (ProviderIdentity{QStringLiteral("Ada"), std::nullopt, QStringLiteral("001")}));
    EXPECT_EQ(f.fronts, 1);
    // A second callback, reopen and cancel after the end do nothing.
    EXPECT_FALSE(f.apple->handleCallbackURL(QUrl("lodra://apple-auth?state=" + f.apple->state() + "&sub=001")));
    f.apple->reopenBrowser();
    f.apple->cancelPending();
    EXPECT_EQ(f.opened.size(), 2u);
    EXPECT_EQ(f.results.size(), 1u);
}

TEST(AppleSignInTest, ANewerSignInEndsTheOlderAndItsCallbackNoLongerFits)
{
    AppleFixture f;
    f.signIn();
    const QString first = f.apple->state();
    f.signIn();
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.errorOf(0), AuthError::cancelled);
    EXPECT_NE(f.apple->state(), first);
    EXPECT_EQ(f.opened.size(), 2u);
    // The first page's answer is not this sign-in's: ignored.
    EXPECT_FALSE(f.apple->handleCallbackURL(QUrl("lodra://apple-auth?state=" + first + "&sub=001")));
    EXPECT_EQ(f.results.size(), 1u);
    EXPECT_TRUE(f.apple->waiting());

    f.signIn();
    EXPECT_EQ(f.errorOf(1), AuthError::cancelled);
    f.apple->cancelPending();
    EXPECT_EQ(f.errorOf(2), AuthError::cancelled);
}

// Any web page can open a lodra: link. One without this sign-in's state is
// logged and ignored; the sign-in waits on and takes its own answer.
TEST(AppleSignInTest, ALinkWithAnotherStateLeavesTheSignInWaiting)
{
    AppleFixture f;
    f.signIn();
    const QString state = f.apple->state();
    for (const QString& forged : {QStringLiteral("lodra://apple-auth?sub=attacker"),
                                  QStringLiteral("lodra://apple-auth?state=guess&sub=attacker"),
                                  QStringLiteral("lodra://apple-auth?state=&error=user_cancelled_authorize"),
                                  QStringLiteral("lodra://apple-auth?state=") + state + QStringLiteral("x&sub=attacker")}) {
        EXPECT_FALSE(f.apple->handleCallbackURL(QUrl(forged))) << forged.toStdString();
    }
    EXPECT_TRUE(f.results.empty());
    EXPECT_TRUE(f.apple->waiting());
    EXPECT_EQ(f.fronts, 0) << "a forged link does not bring the window forward";

    EXPECT_TRUE(f.apple->handleCallbackURL(QUrl("lodra://apple-auth?state=" + state + "&sub=001&email=ada%40example.org")));
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(std::get<ProviderIdentity>(f.results[0]),
              (ProviderIdentity{std::nullopt, QStringLiteral("ada@example.org"), QStringLiteral("001")}));
    EXPECT_EQ(f.fronts, 1);
}

TEST(AppleSignInTest, NotConfiguredAndAWaitThatRunsOut)
{
    SignInConfig noHost = configuredConfig();
    noHost.appleCallbackHost = QStringLiteral("YOUR_CALLBACK_HOST");
    AppleFixture unconfigured(noHost);
    unconfigured.signIn();
    EXPECT_EQ(unconfigured.errorOf(0), AuthError::appleNotConfigured);
    EXPECT_TRUE(unconfigured.opened.empty());

    AppleFixture f(configuredConfig(), std::chrono::milliseconds(50));
    f.signIn();
    ASSERT_TRUE(spinUntil([&] { return !f.results.empty(); }, 5000));
    EXPECT_EQ(std::get<SignInFailure>(f.results[0]).kind, SignInFailure::Kind::expired);
    EXPECT_FALSE(f.apple->handleCallbackURL(QUrl("lodra://apple-auth?state=" + f.apple->state() + "&sub=001")));
}

TEST(SignInConfigTest, PlaceholdersAndSiteLinks)
{
    const SignInConfig none = SignInConfig::unconfigured();
    EXPECT_FALSE(none.anyConfigured());
    EXPECT_TRUE(none.termsURL().isEmpty());
    SignInConfig google = none;
    google.googleClientId = testClientId;
    EXPECT_TRUE(google.googleConfigured());
    EXPECT_FALSE(google.appleConfigured());
    SignInConfig apple = none;
    apple.appleServicesId = QStringLiteral("com.lodra.mac.web");
    EXPECT_FALSE(apple.appleConfigured()); // its callback host is still a placeholder
    apple.appleCallbackHost = QStringLiteral("auth.lodra.test");
    EXPECT_TRUE(apple.appleConfigured());
    EXPECT_FALSE(apple.googleConfigured());
    EXPECT_EQ(configuredConfig().termsURL(), QUrl("https://lodra.test/terms"));
    EXPECT_EQ(configuredConfig().privacyURL(), QUrl("https://lodra.test/privacy"));
    EXPECT_EQ(googleTokenURL().path(), QStringLiteral("/token"));
    EXPECT_EQ(googleAuthorizeURL().path(), QStringLiteral("/o/oauth2/v2/auth"));
    EXPECT_EQ(appleAuthorizeURL().path(), QStringLiteral("/auth/authorize"));
}
