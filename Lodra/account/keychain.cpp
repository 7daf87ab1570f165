#include "Lodra/account/keychain.h"

#include <QLoggingCategory>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcKeychain, "lodra.account.keychain")

namespace lodra {
namespace {

template <class Job>
Job* makeJob(const QString& account)
{
    auto* job = new Job(Keychain::service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

} // namespace

void Keychain::set(const QString& value, const QString& account, std::function<void(bool)> done)
{
    auto* job = makeJob<QKeychain::WritePasswordJob>(account);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, [account, done = std::move(done)](QKeychain::Job* j) {
        const bool ok = j->error() == QKeychain::NoError;
        if (!ok)
            qCWarning(lcKeychain) << "[auth] keychain: cannot store" << account << "-" << j->errorString();
        if (done)
            done(ok);
    });
    job->start();
}

void Keychain::get(const QString& account, std::function<void(std::optional<QString>)> done)
{
    auto* job = makeJob<QKeychain::ReadPasswordJob>(account);
    QObject::connect(job, &QKeychain::Job::finished, [account, done = std::move(done)](QKeychain::Job* j) {
        if (j->error() == QKeychain::NoError) {
            done(static_cast<QKeychain::ReadPasswordJob*>(j)->textData());
            return;
        }
        if (j->error() != QKeychain::EntryNotFound)
            qCWarning(lcKeychain) << "[auth] keychain: cannot read" << account << "-" << j->errorString();
        done(std::nullopt);
    });
    job->start();
}

void Keychain::remove(const QString& account, std::function<void(bool)> done)
{
    auto* job = makeJob<QKeychain::DeletePasswordJob>(account);
    QObject::connect(job, &QKeychain::Job::finished, [account, done = std::move(done)](QKeychain::Job* j) {
        const bool ok = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
        if (!ok)
            qCWarning(lcKeychain) << "[auth] keychain: cannot delete" << account << "-" << j->errorString();
        if (done)
            done(ok);
    });
    job->start();
}

} // namespace lodra
