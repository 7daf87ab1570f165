#pragma once
// Shared pieces of the account tests: a sign-in configuration with a test
// client, ID tokens, a keychain that records, scripted coordinators and
// waiting on the event loop.
#include "Lodra/account/account_session.h"
#include "Lodra/account/keychain.h"
#include "support/qt_wait.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lodra::test {

inline const QString testClientId = QStringLiteral("1234-test.apps.googleusercontent.com");

inline SignInConfig configuredConfig()
{
    SignInConfig c;
    c.googleClientId = testClientId;
    c.appleServicesId = QStringLiteral("com.lodra.mac.web");
    c.appleCallbackHost = QStringLiteral("auth.lodra.test");
    c.siteHost = QStringLiteral("lodra.test");
    return c;
}

// An unsigned JWT whose middle piece is `claims`.
inline QString idToken(const nlohmann::json& claims)
{
    const auto b64 = [](const std::string& text) {
        return QByteArray::fromStdString(text).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(b64(R"({"alg":"RS256"})") + '.' + b64(claims.dump()) + '.' + b64("signature"));
}

inline nlohmann::json googleClaims(qint64 expiresAt)
{
    return {{"iss", "https://accounts.google.com"}, {"aud", testClientId.toStdString()}, {"sub", "10769150350006150715"},
            {"name", "Ada Lovelace"}, {"email", "ada@example.org"}, {"exp", expiresAt}};
}

// Processes events until `done` holds or the time is up.
template <class Pred>
bool spinUntil(Pred done, int timeoutMs = 5000)
{
    return waitUntil(done, timeoutMs);
}

class RecordingSecretStore final : public SecretStore {
public:
    void set(const QString& value, const QString& account, std::function<void(bool)> done = {}) override
    {
        calls.push_back("set " + account.toStdString());
        items[account] = value;
        if (done)
            done(true);
    }
    void get(const QString& account, std::function<void(std::optional<QString>)> done) override
    {
        const auto it = items.find(account);
        done(it == items.end() ? std::nullopt : std::optional<QString>(it->second));
    }
    void remove(const QString& account, std::function<void(bool)> done = {}) override
    {
        calls.push_back("remove " + account.toStdString());
        items.erase(account);
        if (done)
            done(true);
    }
    std::map<QString, QString> items;
    std::vector<std::string> calls;
};

// Coordinators that wait until the test ends them.
template <class Base>
struct ScriptedCoordinator : Base {
    SignInCompletion pending;
    int signIns = 0, cancels = 0, reopens = 0;
    // A sign-in whose answer is already on its way: cancelling does not stop it.
    bool ignoreCancel = false;
    void finish(SignInResult result)
    {
        if (auto done = std::exchange(pending, {}))
            done(std::move(result));
    }
    void start(SignInCompletion done)
    {
        ++signIns;
        finish(SignInFailure::of(AuthError::cancelled)); // a newer sign-in ends the older
        pending = std::move(done);
    }
    void stop()
    {
        ++cancels;
        if (!ignoreCancel)
            finish(SignInFailure::of(AuthError::cancelled));
    }
};

struct ScriptedGoogle final : ScriptedCoordinator<GoogleSignInCoordinator> {
    void signIn(SignInCompletion done) override { start(std::move(done)); }
    bool handleURL(const QUrl&) override { return false; }
    void cancel() override { stop(); }
    void reopenBrowser() override { ++reopens; }
};

struct ScriptedApple final : ScriptedCoordinator<AppleSignInCoordinator> {
    void signIn(SignInCompletion done) override { start(std::move(done)); }
    bool handleCallbackURL(const QUrl&) override { return false; }
    void cancelPending() override { stop(); }
    void reopenBrowser() override { ++reopens; }
};

} // namespace lodra::test
