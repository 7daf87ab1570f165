#pragma once
// Short secrets of the sign-in flows in the user's keyring, as items of the
// service "com.lodra.app.auth" addressed by an account name. Main thread.
// Every operation is asynchronous and runs in the order it was asked for;
// failures are logged (never with the value) and otherwise silent.
#include <QString>

#include <functional>
#include <optional>

namespace lodra {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Stores `value` under `account`, replacing an earlier one. `done` gets
    // whether it was stored.
    virtual void set(const QString& value, const QString& account, std::function<void(bool)> done = {}) = 0;
    // The stored value, or none (also when reading failed).
    virtual void get(const QString& account, std::function<void(std::optional<QString>)> done) = 0;
    // Removes the item; removing a missing one is no failure.
    virtual void remove(const QString& account, std::function<void(bool)> done = {}) = 0;
};

// The account of Google's refresh token.
inline const QString googleRefreshTokenAccount = QStringLiteral("google.refresh_token");

// The desktop's Secret Service through QtKeychain, never its insecure
// fallback (a plain file): without a keyring nothing is stored.
class Keychain final : public SecretStore {
public:
    static inline const QString service = QStringLiteral("com.lodra.app.auth");

    void set(const QString& value, const QString& account, std::function<void(bool)> done = {}) override;
    void get(const QString& account, std::function<void(std::optional<QString>)> done) override;
    void remove(const QString& account, std::function<void(bool)> done = {}) override;
};

// Stores nothing, finds nothing (builds and tests without a keyring).
class NoSecretStore final : public SecretStore {
public:
    void set(const QString&, const QString&, std::function<void(bool)> done = {}) override
    {
        if (done)
            done(false);
    }
    void get(const QString&, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    void remove(const QString&, std::function<void(bool)> done = {}) override
    {
        if (done)
            done(true);
    }
};

} // namespace lodra
