#include "Lodra/account/auth_error.h"

namespace lodra {

QString errorDescription(AuthError error)
{
    switch (error) {
    case AuthError::googleNotConfigured: return QStringLiteral("Google 登录尚未配置（缺 client ID）");
    case AuthError::appleNotConfigured: return QStringLiteral("Apple 登录尚未配置（缺 Services ID）");
    case AuthError::stateMismatch: return QStringLiteral("登录状态校验失败");
    case AuthError::noAuthCode: return QStringLiteral("未拿到授权码");
    case AuthError::tokenExchangeFailed: return QStringLiteral("令牌交换失败");
    case AuthError::invalidIDToken: return QStringLiteral("身份令牌解析失败");
    case AuthError::cancelled: return QStringLiteral("已取消");
    }
    return {};
}

QString SignInFailure::describe() const
{
    switch (kind) {
    case Kind::transport: return QStringLiteral("token request failed: ") + detail;
    case Kind::expired: return QStringLiteral("the browser did not come back in time");
    case Kind::auth: break;
    }
    switch (error) {
    case AuthError::googleNotConfigured: return QStringLiteral("google not configured");
    case AuthError::appleNotConfigured: return QStringLiteral("apple not configured");
    case AuthError::stateMismatch: return QStringLiteral("state mismatch");
    case AuthError::noAuthCode: return QStringLiteral("no authorization code");
    case AuthError::tokenExchangeFailed: return detail.isEmpty() ? QStringLiteral("token exchange failed") : QStringLiteral("token exchange failed: ") + detail;
    case AuthError::invalidIDToken: return detail.isEmpty() ? QStringLiteral("identity not usable") : QStringLiteral("identity not usable: ") + detail;
    case AuthError::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

} // namespace lodra
