// The account's sign-in actions over scripted sign-ins: who ends up signed
// in, what the user is told, attempt numbers, sign-out, and the stored user.
#include "Lodra/account/account_session.h"
#include "Lodra/account/apple_sign_in.h"
#include "Lodra/core/settings.h"
#include "account_test_support.h"

#include <QSignalSpy>

#include <fstream>

using namespace lodra;
using namespace lodra::test;

namespace {

class AccountTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<JsonFileSettings> settings;
    std::shared_ptr<RecordingSecretStore> keychain = std::make_shared<RecordingSecretStore>();
    ScriptedGoogle* google = nullptr;
    ScriptedApple* apple = nullptr;
    QStringList toasts;
    std::vector<QUrl> opened;
    std::unique_ptr<AccountSession> account;
    UILanguage language = UILanguage::en;

    [[nodiscard]] QString settingsPath() const { return QString::fromStdString((dir / "settings.json").string()); }

    AccountSession& make(SignInConfig config = configuredConfig())
    {
        account.reset();
        settings = std::make_unique<JsonFileSettings>(settingsPath());
        AccountSession::Parts parts;
        parts.config = std::move(config);
        parts.makeGoogle = [this](const SignInContext&) {
            auto g = std::make_unique<ScriptedGoogle>();
            google = g.get();
            return g;
        };
        parts.makeApple = [this](const SignInContext&) {
            auto a = std::make_unique<ScriptedApple>();
            apple = a.get();
            return a;
        };
        parts.keychain = keychain;
        parts.openBrowser = [this](const QUrl& url) { opened.push_back(url); };
        parts.showToast = [this](const QString& text) { toasts << text; };
        parts.strings = [this]() -> const L10n& { return L10n::of(language); };
        account = std::make_unique<AccountSession>(*settings, std::move(parts));
        return *account;
    }
    [[nodiscard]] static ProviderIdentity identity(const char* sub, std::optional<QString> name = {}, std::optional<QString> email = {})
    {
        return {std::move(name), std::move(email), QString::fromLatin1(sub)};
    }
};

} // namespace

TEST_F(AccountTest, AppleKeepsTheKnownNameOfTheSameUserOnly)
{
    AccountSession& a = make();
    a.signInWithApple();
    EXPECT_TRUE(a.authInFlight());
    EXPECT_EQ(a.authProviderInFlightName(), QStringLiteral("apple"));
    apple->finish(identity("001", QStringLiteral("Ada"), QStringLiteral("ada@example.org")));
    EXPECT_FALSE(a.authInFlight());
    EXPECT_EQ(a.authProviderInFlightName(), QString());
    EXPECT_EQ(toasts.last(), QStringLiteral("Signed in — hi, Ada"));

    // Apple sends name and address only the first time.
    a.signInWithApple();
    apple->finish(identity("001"));
    EXPECT_EQ(a.currentUser(), (AuthUser{AuthProvider::apple, "001", QStringLiteral("Ada"), QStringLiteral("ada@example.org")}));

    a.signInWithApple();
    apple->finish(identity("002", std::nullopt, QStringLiteral("bo@example.org")));
    EXPECT_EQ(a.currentUser(), (AuthUser{AuthProvider::apple, "002", std::nullopt, QStringLiteral("bo@example.org")}));

    a.signOut();
    a.signInWithApple();
    apple->finish(identity("002"));
    EXPECT_EQ(a.currentUser(), (AuthUser{AuthProvider::apple, "002", std::nullopt, std::nullopt}));
    EXPECT_EQ(toasts.last(), QStringLiteral("Signed in — hi, "));

    // Google takes the token's claims as they are.
    a.signInWithGoogle();
    google->finish(identity("g1"));
    EXPECT_EQ(a.currentUser(), (AuthUser{AuthProvider::google, "g1", std::nullopt, std::nullopt}));
}

TEST_F(AccountTest, FailuresAreReportedCancellationsAreNot)
{
    AccountSession& a = make();
    a.setCurrentUser(AuthUser{AuthProvider::google, "g1", QStringLiteral("Ada"), std::nullopt});
    struct Case {
        SignInFailure failure;
        bool toast;
    };
    const Case cases[] = {
        {SignInFailure::of(AuthError::cancelled), false},
        {SignInFailure::of(AuthError::stateMismatch), true},
        {SignInFailure::of(AuthError::invalidIDToken), true},
        {SignInFailure::transport(QStringLiteral("Connection refused")), true},
        {SignInFailure::expired(), true},
    };
    for (const Case& c : cases) {
        toasts.clear();
        a.signInWithGoogle();
        google->finish(c.failure);
        EXPECT_EQ(toasts, c.toast ? QStringList{QStringLiteral("Sign-in failed — please try again")} : QStringList{})
            << c.failure.describe().toStdString();
        EXPECT_FALSE(a.authInFlight());
        EXPECT_EQ(a.currentUser()->id, QStringLiteral("g1"));
    }
}

// The real Apple sign-in behind the account: a lodra: link that any web
// page could send, without this sign-in's state, changes nothing the user
// sees; the sign-in's own answer then signs the user in.
TEST_F(AccountTest, AForgedAppleLinkNeitherEndsNorFailsTheWaitingSignIn)
{
    make();
    AppleBrowserSignIn* real = nullptr;
    AccountSession::Parts parts;
    parts.config = configuredConfig();
    parts.makeApple = [&real](const SignInContext& c) {
        auto a = std::make_unique<AppleBrowserSignIn>(c);
        real = a.get();
        return a;
    };
    parts.openBrowser = [this](const QUrl& url) { opened.push_back(url); };
    parts.showToast = [this](const QString& text) { toasts << text; };
    parts.strings = [this]() -> const L10n& { return L10n::of(language); };
    AccountSession session(*settings, std::move(parts));

    session.signInWithApple();
    ASSERT_TRUE(real);
    session.handleOpenURL(QUrl("lodra://apple-auth?state=forged&sub=attacker"));
    EXPECT_TRUE(session.authInFlight());
    EXPECT_EQ(session.authProviderInFlight(), AuthProvider::apple);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(session.currentUser());

    session.handleOpenURL(QUrl("lodra://apple-auth?state=" + real->state() + "&sub=001&name=Ada"));
    EXPECT_FALSE(session.authInFlight());
    ASSERT_TRUE(session.currentUser());
    EXPECT_EQ(session.currentUser()->id, QStringLiteral("001"));
    EXPECT_EQ(toasts, QStringList{L10n::en().toastSignedIn(QStringLiteral("Ada"))});
}

TEST_F(AccountTest, OnlyTheNewestAttemptEndsTheWait)
{
    AccountSession& a = make();
    QSignalSpy inFlight(&a, &AccountSession::authInFlightChanged);
    a.signInWithGoogle();
    const quint64 first = a.attempt();
    // Apple now: the Google wait ends, and its end leaves Apple's flags alone.
    a.signInWithApple();
    EXPECT_GT(a.attempt(), first);
    EXPECT_EQ(google->cancels, 1);
    EXPECT_TRUE(a.authInFlight());
    EXPECT_EQ(a.authProviderInFlightName(), QStringLiteral("apple"));
    // A second Apple attempt: the first one's end (cancelled) is ignored too.
    a.signInWithApple();
    EXPECT_EQ(apple->signIns, 2);
    EXPECT_TRUE(a.authInFlight());
    EXPECT_EQ(inFlight.count(), 1);
    EXPECT_TRUE(toasts.isEmpty());
    apple->finish(identity("001", QStringLiteral("Ada")));
    EXPECT_FALSE(a.authInFlight());
    EXPECT_EQ(a.currentUser()->id, QStringLiteral("001"));
}

TEST_F(AccountTest, SignOutEndsAWaitingSignInAndAlwaysDeletesTheRefreshToken)
{
    AccountSession& a = make();
    a.signInWithApple();
    apple->finish(identity("001", QStringLiteral("Ada")));
    ASSERT_TRUE(a.currentUser());
    ASSERT_TRUE(std::ifstream(dir / "settings.json").good());

    a.signInWithGoogle();
    google->ignoreCancel = true;
    a.signOut();
    EXPECT_EQ(google->cancels, 1);
    EXPECT_FALSE(a.authInFlight());
    EXPECT_FALSE(a.currentUser());
    EXPECT_EQ(keychain->calls, (std::vector<std::string>{"remove google.refresh_token"}));
    EXPECT_EQ(toasts.last(), QStringLiteral("Signed out"));
    EXPECT_FALSE(JsonFileSettings(settingsPath()).jsonValue(QStringLiteral("lodra.auth.user")));
    // A late answer of the cancelled attempt signs nobody in.
    google->finish(identity("g1"));
    EXPECT_FALSE(a.currentUser());

    // Signing out while signed out still says so.
    a.signOut();
    EXPECT_EQ(toasts.last(), QStringLiteral("Signed out"));
    EXPECT_EQ(keychain->calls.size(), 2u);
}

TEST_F(AccountTest, TheSignedInUserIsKeptAcrossLaunches)
{
    AccountSession& a = make();
    a.signInWithGoogle();
    google->finish(identity("g1", QStringLiteral("Ada"), QStringLiteral("ada@example.org")));
    make();
    ASSERT_TRUE(account->currentUser());
    EXPECT_EQ(*account->currentUser(), (AuthUser{AuthProvider::google, "g1", QStringLiteral("Ada"), QStringLiteral("ada@example.org")}));

    for (const char* stored : {R"({"lodra.auth.user": {"provider": "myspace", "id": "1"}})",
                               R"({"lodra.auth.user": {"provider": "apple"}})", R"({"lodra.auth.user": "not json"})"}) {
        account.reset();
        std::ofstream(dir / "settings.json") << stored;
        EXPECT_FALSE(make().currentUser()) << stored;
    }
    // Stored as the text of the JSON form (the byte-block form) it reads too.
    account.reset();
    std::ofstream(dir / "settings.json") << R"({"lodra.auth.user": "{\"provider\":\"apple\",\"id\":\"001\"}"})";
    EXPECT_EQ(make().currentUser(), (AuthUser{AuthProvider::apple, "001", std::nullopt, std::nullopt}));
}

TEST_F(AccountTest, UnconfiguredProvidersAreRefusedBeforeAnythingStarts)
{
    AccountSession& a = make(SignInConfig::unconfigured());
    EXPECT_FALSE(a.signInAvailable());
    a.signInWithApple();
    a.signInWithGoogle();
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("Apple 登录尚未配置（缺 Services ID）"),
                                   QStringLiteral("Google sign-in isn't configured yet (missing client ID)")}));
    EXPECT_FALSE(a.authInFlight());
    EXPECT_EQ(google, nullptr);
    EXPECT_EQ(apple, nullptr);
}

TEST_F(AccountTest, TheGatesReopenCancelAndLinks)
{
    AccountSession& a = make();
    a.reopenBrowser(); // nothing in flight
    a.signInWithApple();
    a.reopenBrowser();
    EXPECT_EQ(apple->reopens, 1);
    EXPECT_EQ(google ? google->reopens : 0, 0);
    a.cancelSignIn();
    ASSERT_TRUE(google);
    EXPECT_EQ(google->cancels, 1);
    EXPECT_EQ(apple->cancels, 1);
    EXPECT_FALSE(a.authInFlight());
    EXPECT_TRUE(toasts.isEmpty());

    a.openInBrowser(QStringLiteral("not a url"));
    a.openInBrowser(QString());
    a.openInBrowser(a.termsURL());
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://lodra.test/terms")}));
}
