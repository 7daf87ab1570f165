// The sign-in screen in the root view over a real store with scripted
// sign-ins: present only in a build that offers sign-in and only while nobody
// is signed in, its two faces, and screenshots in both languages on the
// harness's X server (kept in the build folder's screenshots/).
#include "account_test_support.h"
#include "support/screenshot_folder.h"
#include "app/root_view_fixture.h"

#include <QDir>
#include <QImage>

using namespace lodra;
using namespace lodra::test;

namespace {

class LoginGateTest : public RootViewTest {
protected:
    ScriptedGoogle* google = nullptr;
    ScriptedApple* apple = nullptr;

    AppStore& makeSignInStore(SignInConfig config, QStringList arguments = {})
    {
        adjustServices = [this, config](AppServices& s) {
            s.signInConfig = config;
            s.makeGoogleSignIn = [this](const SignInContext&) {
                auto g = std::make_unique<ScriptedGoogle>();
                google = g.get();
                return g;
            };
            s.makeAppleSignIn = [this](const SignInContext&) {
                auto a = std::make_unique<ScriptedApple>();
                apple = a.get();
                return a;
            };
        };
        return makeStore(std::move(arguments));
    }
    QQuickItem* gate() { return find("signInSlot"); }
    bool gateShown() { return gate() && gate()->isVisible() && gate()->opacity() > 0.99; }
    bool gateGone() { return gate() && !gate()->isVisible(); }
    void click(const char* name)
    {
        auto* item = find(name);
        ASSERT_TRUE(item && item->isVisible()) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
};

} // namespace

TEST_F(LoginGateTest, ShownOnlyWhenABuildOffersSignInAndNobodyIsSignedIn)
{
    {
        AppStore& s = makeSignInStore(SignInConfig::unconfigured());
        ASSERT_TRUE(showRoot(s));
        EXPECT_FALSE(s.account()->signInAvailable());
        EXPECT_FALSE(gate()->isVisible());
        EXPECT_FALSE(find("gateCard"));
        TearDown();
    }
    SignInConfig googleOnly = SignInConfig::unconfigured();
    googleOnly.googleClientId = testClientId;
    AppStore& s = makeSignInStore(googleOnly);
    ASSERT_TRUE(showRoot(s));
    ASSERT_TRUE(spinUntil([&] { return gateShown(); }));
    EXPECT_TRUE(find("signInCard")->isVisible());
    EXPECT_FALSE(find("termsLine")->isVisible()); // no web site in this build
    const QStringList texts = visibleTexts();
    for (const QString& expected : {s.strings().obWelcomeTitle, s.strings().gateGoogle, s.strings().gateApple})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();

    // Signing in fades the gate out; signing out brings back the sign-in card.
    click("googleButton");
    ASSERT_TRUE(google);
    google->finish(ProviderIdentity{QStringLiteral("Ada"), std::nullopt, QStringLiteral("g1")});
    EXPECT_TRUE(spinUntil([&] { return gateGone(); }));
    s.account()->signOut();
    ASSERT_TRUE(spinUntil([&] { return gateShown(); }));
    EXPECT_TRUE(find("signInCard")->isVisible());
    EXPECT_FALSE(find("waitingCard")->isVisible());
}

TEST_F(LoginGateTest, AStoredUserNeverSeesTheGate)
{
    writeSettings(R"({"lodra.auth.user": {"provider": "apple", "id": "001"}})");
    AppStore& s = makeSignInStore(configuredConfig());
    ASSERT_TRUE(showRoot(s));
    QTest::qWait(350);
    EXPECT_FALSE(gate()->isVisible());
}

TEST_F(LoginGateTest, WaitingCardReopensAndCancels)
{
    AppStore& s = makeSignInStore(configuredConfig());
    ASSERT_TRUE(showRoot(s));
    ASSERT_TRUE(spinUntil([&] { return gateShown(); }));
    click("appleButton");
    ASSERT_TRUE(apple);
    EXPECT_TRUE(find("waitingCard")->isVisible());
    EXPECT_FALSE(find("signInCard")->isVisible());
    EXPECT_TRUE(find("waitingAppleLogo")->isVisible());
    EXPECT_FALSE(find("waitingGoogleLogo")->isVisible());
    click("reopenButton");
    EXPECT_EQ(apple->reopens, 1);
    EXPECT_EQ(google ? google->reopens : 0, 0);
    click("cancelButton");
    EXPECT_EQ(apple->cancels, 1);
    EXPECT_FALSE(s.account()->authInFlight());
    EXPECT_TRUE(find("signInCard")->isVisible());
    EXPECT_FALSE(s.toaster()->current());

    click("googleButton");
    EXPECT_TRUE(find("waitingGoogleLogo")->isVisible());
    google->finish(SignInFailure::of(AuthError::tokenExchangeFailed));
    EXPECT_TRUE(find("signInCard")->isVisible());
    EXPECT_EQ(s.toaster()->current(), s.strings().toastLoginFailed);
}

class LoginGateScreenshot : public LoginGateTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoginGateScreenshot, BothFacesInBothLanguages)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const std::string language = GetParam();
    writeSettings(R"({"lodra.language": ")" + language + R"(", "lodra.diarization": false})");
    AppStore& s = makeSignInStore(configuredConfig(), {QStringLiteral("-lodraSimulateDownloads")});
    ASSERT_TRUE(showRoot(s));
    ASSERT_TRUE(spinUntil([&] { return gateShown(); }));
    EXPECT_TRUE(find("termsLine")->isVisible());
    const QString folder = LODRA_SHOTS_FOLDER();
    QDir().mkpath(folder);
    QTest::mouseMove(window.get(), QPoint(5, 5)); // no button under the pointer
    QTest::qWait(300);
    EXPECT_TRUE(window->grabWindow().save(folder + QStringLiteral("/sign-in-%1.png").arg(QString::fromStdString(language))));
    s.account()->signInWithGoogle();
    QTest::qWait(600); // the badge's rings under way
    EXPECT_TRUE(window->grabWindow().save(folder + QStringLiteral("/sign-in-waiting-%1.png").arg(QString::fromStdString(language))));
}

INSTANTIATE_TEST_SUITE_P(Languages, LoginGateScreenshot, ::testing::Values("en", "zh"));
