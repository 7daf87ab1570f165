#pragma once
// What a browser sign-in hands back: the provider's identity of the user, or
// why it did not work out.
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace lodra {

enum class AuthError {
    googleNotConfigured,
    appleNotConfigured,
    stateMismatch,
    noAuthCode,
    tokenExchangeFailed,
    invalidIDToken,
    cancelled,
};

// The error's own message (Chinese in both interface languages). Only the
// Apple not-configured one is ever shown; the rest reach the log at most.
QString errorDescription(AuthError error);

// The user as a provider identifies them; `sub` becomes AuthUser::id.
struct ProviderIdentity {
    std::optional<QString> name;
    std::optional<QString> email;
    QString sub;

    friend bool operator==(const ProviderIdentity&, const ProviderIdentity&) = default;
};

// Why a sign-in ended without an identity: one of the sign-in errors, a
// transport failure of the token request (its detail for the log; never a
// URL with a code or a body), or a browser wait that ran out of time.
struct SignInFailure {
    enum class Kind { auth, transport, expired };
    Kind kind = Kind::auth;
    AuthError error = AuthError::cancelled;
    QString detail;

    static SignInFailure of(AuthError e) { return {Kind::auth, e, {}}; }
    static SignInFailure transport(QString detail) { return {Kind::transport, AuthError::tokenExchangeFailed, std::move(detail)}; }
    static SignInFailure expired() { return {Kind::expired, AuthError::cancelled, {}}; }
    [[nodiscard]] bool isCancellation() const { return kind == Kind::auth && error == AuthError::cancelled; }
    // For log lines.
    [[nodiscard]] QString describe() const;
};

using SignInResult = std::variant<ProviderIdentity, SignInFailure>;
// Called once per sign-in, on the main thread (possibly before signIn returns).
using SignInCompletion = std::function<void(SignInResult)>;

} // namespace lodra
