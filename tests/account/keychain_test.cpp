// The keychain through QtKeychain against a real Secret Service
// (gnome-keyring in a D-Bus session of the test's own, see with_keyring.sh),
// and without any session bus, where nothing may be stored anywhere.
#include "Lodra/account/keychain.h"
#include "account_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <qt6keychain/keychain.h>

using namespace lodra;
using namespace lodra::test;

namespace {

bool withKeyring()
{
    return qEnvironmentVariable("LODRA_KEYRING") == QStringLiteral("gnome-keyring");
}

std::optional<QString> read(SecretStore& store, const QString& account)
{
    std::optional<std::optional<QString>> value;
    store.get(account, [&](std::optional<QString> v) { value = std::move(v); });
    EXPECT_TRUE(spinUntil([&] { return value.has_value(); }, 10000));
    return value.value_or(std::nullopt);
}

bool write(SecretStore& store, const QString& value, const QString& account)
{
    std::optional<bool> ok;
    store.set(value, account, [&](bool v) { ok = v; });
    EXPECT_TRUE(spinUntil([&] { return ok.has_value(); }, 10000));
    return ok.value_or(false);
}

bool remove(SecretStore& store, const QString& account)
{
    std::optional<bool> ok;
    store.remove(account, [&](bool v) { ok = v; });
    EXPECT_TRUE(spinUntil([&] { return ok.has_value(); }, 10000));
    return ok.value_or(false);
}

// Every item of our service in the keyring, as secret-tool lists them.
QString itemsOfOurService()
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {"search", "--all", "server", Keychain::service});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

TEST(KeychainTest, StoresReplacesReadsAndDeletesInTheSecretService)
{
    if (!withKeyring())
        GTEST_SKIP() << "the run without a session bus";
    Keychain keychain;
    const QString account = QStringLiteral("test.account");
    EXPECT_EQ(read(keychain, account), std::nullopt);
    EXPECT_TRUE(remove(keychain, account)); // nothing there: no failure

    // A same-named account of another service stays as it is.
    auto* other = new QKeychain::WritePasswordJob(QStringLiteral("com.example.other"));
    other->setKey(account);
    other->setTextData(QStringLiteral("theirs"));
    bool otherDone = false;
    QObject::connect(other, &QKeychain::Job::finished, [&] { otherDone = true; });
    other->start();
    ASSERT_TRUE(spinUntil([&] { return otherDone; }, 10000));

    EXPECT_TRUE(write(keychain, QStringLiteral("1//first"), account));
    EXPECT_TRUE(write(keychain, QStringLiteral("1//second é"), account));
    EXPECT_EQ(read(keychain, account), QStringLiteral("1//second é"));
    // One item, really in the keyring (not a fallback file).
    EXPECT_EQ(itemsOfOurService().count(QStringLiteral("schema = org.qt.keychain")), 1)
        << itemsOfOurService().toStdString();

    EXPECT_TRUE(write(keychain, QString(), account));
    EXPECT_EQ(read(keychain, account), QString());

    EXPECT_TRUE(remove(keychain, account));
    EXPECT_EQ(read(keychain, account), std::nullopt);
    EXPECT_EQ(itemsOfOurService().count(QStringLiteral("schema = org.qt.keychain")), 0);

    auto* theirs = new QKeychain::ReadPasswordJob(QStringLiteral("com.example.other"));
    theirs->setKey(account);
    QString value;
    bool theirsDone = false;
    QObject::connect(theirs, &QKeychain::Job::finished, [&] {
        value = theirs->textData();
        theirsDone = true;
    });
    theirs->start();
    ASSERT_TRUE(spinUntil([&] { return theirsDone; }, 10000));
    EXPECT_EQ(value, QStringLiteral("theirs"));
}

TEST(KeychainTest, WithoutASessionBusNothingIsStoredAnywhere)
{
    if (withKeyring() || !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains("nonexistent"))
        GTEST_SKIP() << "the run with a keyring";
    Keychain keychain;
    EXPECT_FALSE(write(keychain, QStringLiteral("1//secret"), QStringLiteral("test.account")));
    EXPECT_EQ(read(keychain, QStringLiteral("test.account")), std::nullopt);
    // No insecure fallback: the value is in no file of the home folder.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.size() < 1'000'000 && file.open(QIODevice::ReadOnly))
            EXPECT_FALSE(file.readAll().contains("1//secret")) << file.fileName().toStdString();
    }
}
