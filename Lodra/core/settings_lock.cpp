#include "Lodra/core/settings_lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace lodra {
namespace {

// A QLockFile writes its text (pid, application, host, ...) in one call
// right after taking its flock: an empty file is a maker's only between
// those calls.
constexpr std::chrono::milliseconds emptyLockGrace{500};

// The pid on the first line of a lock's text, as QLockFile reads it; 0 when
// there is none.
qint64 namedPid(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\n');
    if (end <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = text.left(end).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

std::chrono::milliseconds ageOf(const struct stat& info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto ms = [](const timespec& t) {
        return std::chrono::milliseconds(static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000);
    };
    const auto age = ms(now) - ms(info.st_mtim);
    return age < std::chrono::milliseconds(0) ? -age : age;
}

// Removes the lock file when no live process holds it and its text shows
// that none will: see clearLeftoverSettingsLock.
void removeIfLeftOver(const QString& lockPath)
{
    const QByteArray path = QFile::encodeName(lockPath);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    // Held by a live process (or the file system cannot tell): left alone.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t got = ::read(fd, text.data(), static_cast<size_t>(text.size()));
    text.truncate(got > 0 ? got : 0);
    const qint64 pid = namedPid(text);
    const bool leftOver = pid == 0 ? (!text.isEmpty() || ageOf(info) >= emptyLockGrace)
                                   : pid == QCoreApplication::applicationPid();
    // Only the file that was read: one another process made since stays.
    struct stat now {};
    if (leftOver && ::stat(path.constData(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
        if (::unlink(path.constData()) == 0)
            qCInfo(lcSettings).noquote() << "[settings] removed a lock that no running process holds:" << lockPath
                                         << (text.isEmpty() ? "(empty)" : "");
    }
    ::close(fd);
}

} // namespace

bool clearLeftoverSettingsLock(const QString& lockPath)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(lockPath).constData(), &info) != 0)
        return errno == ENOENT;
    removeIfLeftOver(lockPath);
    if (::lstat(QFile::encodeName(lockPath).constData(), &info) != 0)
        return errno == ENOENT;
    // What is left QLockFile judges by its own rules (a process that is
    // gone, another boot, 30 s of age), tried once.
    QLockFile lock(lockPath);
    if (!lock.tryLock(0))
        return false;
    lock.unlock();
    return true;
}

} // namespace lodra
