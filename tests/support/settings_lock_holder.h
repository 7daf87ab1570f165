#pragma once
// Another process that holds a settings file's lock the way QLockFile's
// holders do: its pid, program name and host in "<file>.lock", and an flock
// on that file, for `holdSeconds`; then it ends and lets go (the file stays,
// as after a kill). Qt's QLockFile reads the pid and name to tell a live
// holder from a stale one.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace lodra::test {

class SettingsLockHolder {
public:
    SettingsLockHolder(const std::filesystem::path& lock, int holdSeconds)
        : lock_(lock)
    {
        // exec keeps the pid written: the flock holder is the process named.
        process_.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral(R"sh(printf '%d\nflock\n%s\n' $$ "$(uname -n)" > "$0" && exec flock "$0" sleep "$1")sh"),
                        QString::fromStdString(lock.string()), QString::number(holdSeconds)});
    }
    ~SettingsLockHolder()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    SettingsLockHolder(const SettingsLockHolder&) = delete;
    SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;

    // Waits until the holder has the lock (its text written, its flock
    // taken); false when it never got it.
    bool waitHeld(int timeoutMs = 20'000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (held())
                return true;
            if (process_.waitForFinished(20))
                return false; // it ended without

        }
        return false;
    }
    // Waits until the holder has ended (and so let go).
    bool waitReleased(int timeoutMs = 30'000) { return process_.waitForFinished(timeoutMs); }
    [[nodiscard]] QProcess& process() { return process_; }

private:
    [[nodiscard]] bool held() const
    {
        QFile file(QString::fromStdString(lock_.string()));
        if (!file.open(QIODevice::ReadOnly) || file.readAll().count('\n') < 3)
            return false;
        const int fd = ::open(lock_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return taken;
    }

    std::filesystem::path lock_;
    QProcess process_;
};

} // namespace lodra::test
