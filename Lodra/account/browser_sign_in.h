#pragma once
// What the browser sign-ins need from around them. Main thread.
#include "Lodra/account/keychain.h"
#include "Lodra/account/sign_in_config.h"

#include <QDateTime>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace lodra {

struct SignInContext {
    SignInConfig config = SignInConfig::unconfigured();
    // Opens a page in the user's default browser (whether it opened is not
    // known).
    std::function<void(const QUrl&)> openBrowser;
    // Brings the window to the front when the browser has come back.
    std::function<void()> bringToFront;
    std::shared_ptr<SecretStore> keychain = std::make_shared<NoSecretStore>();
    // How long a browser wait may last before it ends; the loopback server
    // closes then too.
    std::chrono::milliseconds waitLimit = std::chrono::minutes(10);
    // The token request's time limit.
    std::chrono::milliseconds tokenTimeout = std::chrono::seconds(60);
    // The page the loopback server shows once the browser is back.
    QString browserDoneText;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

} // namespace lodra
