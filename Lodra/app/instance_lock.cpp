#include "Lodra/app/instance_lock.h"

#include "Lodra/core/own_json_file.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLock, "lodra.instance")

namespace lodra {
namespace {

QString systemError(const QString& what, const QString& path, int error)
{
    return what + QLatin1Char(' ') + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (!S_ISREG(mode))
        return QStringLiteral("a device");
    return QStringLiteral("a file");
}

// What a lock file says of its holder: "<pid>\nlodra\n<host>\n", and
// "closing\n" once the holder has begun to quit.
struct HolderInfo {
    qint64 pid = 0;
    QString host;
    bool closing = false;
    // "process <pid> on <host>"; empty when the file names no process.
    [[nodiscard]] QString text() const
    {
        if (pid <= 0)
            return {};
        return host.isEmpty() ? QStringLiteral("process %1").arg(pid) : QStringLiteral("process %1 on %2").arg(pid).arg(host);
    }
};

HolderInfo readHolderInfo(int fd)
{
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return {};
    const QList<QByteArray> lines = QByteArray(buffer, static_cast<qsizetype>(n)).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return {};
    QString host = QString::fromUtf8(lines.value(2)).trimmed().left(64);
    host.removeIf([](QChar c) { return !c.isPrint(); });
    return {pid, host, lines.value(3).trimmed() == "closing"};
}

enum class InUse { no, yes, unknown };

// Whether a process holds a flock on the file with inode `inode`, as the
// kernel lists them in /proc/locks ("1: FLOCK  ADVISORY  WRITE <pid>
// <major>:<minor>:<inode> 0 EOF"); waiters ("->") hold nothing. Only the
// inode is compared: on some file systems (btrfs subvolumes) the device
// listed there is not the one stat(2) gives, and a lock wrongly found only
// keeps this launch from taking another user's file.
InUse listedAsLocked(ino_t inode, qint64* pid)
{
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return InUse::unknown;
    InUse found = InUse::no;
    char line[512];
    while (found == InUse::no && std::fgets(line, sizeof line, locks)) {
        const QList<QByteArray> fields = QByteArray(line).simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        const QList<QByteArray> where = fields.at(5).split(':');
        bool ok = false;
        if (where.size() == 3 && where.at(2).toULongLong(&ok) == inode && ok) {
            *pid = fields.at(4).toLongLong();
            found = InUse::yes;
        }
    }
    std::fclose(locks);
    return found;
}

} // namespace

InstanceLock::InstanceLock(QString path)
    : path_(std::move(path))
{
}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::readHolder(int fd)
{
    const HolderInfo info = readHolderInfo(fd);
    holder_ = info.text();
    holderPid_ = info.pid;
    holderClosing_ = info.closing;
}

InstanceLock::Outcome InstanceLock::take()
{
    if (fd_ >= 0)
        return Outcome::taken;
    holder_.clear();
    holderPid_ = 0;
    holderClosing_ = false;
    error_.clear();
    failureCause_ = nerova::DiskCause::other;
    const QByteArray path = QFile::encodeName(path_);
    // A few rounds: another launch may move or remove the file meanwhile.
    for (int round = 0; round < 5; ++round) {
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        const int openError = errno;
        struct stat st{};
        QString unusable;
        if (fd < 0) {
            struct stat there{};
            if (::lstat(path.constData(), &there) != 0) {
                error_ = systemError(QStringLiteral("cannot create"), path_, openError);
                failureCause_ = nerova::diskCauseOf(nerova::diskErrorAt({openError, std::generic_category()},
                                                                        QFile::encodeName(path_).toStdString(), true))
                                    .value_or(nerova::DiskCause::other);
                return Outcome::failed;
            }
            if (S_ISREG(there.st_mode) && there.st_uid != ::geteuid()) {
                // Another user's lock file, in a folder they share with this
                // user: while one of their processes holds it, it is theirs.
                // Read-only is enough to ask; a file that cannot be opened
                // at all is looked up in the kernel's list of locks.
                fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    if (::fstat(fd, &st) != 0 || st.st_dev != there.st_dev || st.st_ino != there.st_ino) {
                        ::close(fd); // replaced meanwhile: look again
                        continue;
                    }
                    if (othersHold(fd, st.st_uid, LOCK_SH))
                        return Outcome::heldByAnotherUser;
                    unusable = QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid);
                } else {
                    qint64 pid = 0;
                    switch (listedAsLocked(there.st_ino, &pid)) {
                    case InUse::no: break;
                    case InUse::yes:
                        holder_ = QStringLiteral("process %1 of another user (uid %2)").arg(pid).arg(there.st_uid);
                        holderPid_ = pid;
                        return Outcome::heldByAnotherUser;
                    case InUse::unknown:
                        // Not known to be free: left to its owner.
                        holder_ = QStringLiteral("another user (uid %1), as far as can be told").arg(there.st_uid);
                        return Outcome::heldByAnotherUser;
                    }
                }
            }
            if (unusable.isEmpty())
                unusable = S_ISREG(there.st_mode) ? QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(openError)))
                                                  : QStringLiteral("is ") + kindOf(there.st_mode);
        } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            unusable = QStringLiteral("is ") + kindOf(st.st_mode);
        } else if (st.st_uid != ::geteuid()) {
            if (othersHold(fd, st.st_uid, LOCK_EX))
                return Outcome::heldByAnotherUser;
            unusable = QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid);
        }
        if (!unusable.isEmpty()) {
            // No lock of ours can live there: the thing goes aside for the
            // user to look at, and a lock file takes its place. Another
            // user's file is moved while this launch holds its lock, so
            // that none of theirs can take it on the way.
            const QString why = QStringLiteral("the lock file %1 %2").arg(path_, unusable);
            const bool movedAside = setAside(path.toStdString(), why.toStdString()).has_value();
            if (fd >= 0)
                ::close(fd);
            if (!movedAside) {
                error_ = why + QStringLiteral(" and cannot be moved aside");
                return Outcome::failed;
            }
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lockError = errno;
            if (lockError == EWOULDBLOCK)
                readHolder(fd);
            ::close(fd);
            if (lockError == EWOULDBLOCK)
                return Outcome::heldByAnother;
            error_ = systemError(QStringLiteral("cannot lock"), path_, lockError);
            failureCause_ = nerova::diskCauseOfErrno(lockError).value_or(nerova::DiskCause::other);
            return Outcome::failed;
        }
        // Between the open and the lock another launch may have moved the
        // file aside, or the holder removed it on its way out: then this is
        // no longer the lock file.
        struct stat now{};
        if (::lstat(path.constData(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        const QByteArray info = QByteArray::number(static_cast<qint64>(::getpid())) + "\nlodra\n"
            + QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0
            || ::pwrite(fd, info.constData(), static_cast<size_t>(info.size()), 0) != static_cast<ssize_t>(info.size()))
            qCWarning(lcLock).noquote() << "[app]" << systemError(QStringLiteral("cannot write"), path_, errno);
        fd_ = fd;
        return Outcome::taken;
    }
    error_ = QStringLiteral("cannot take the lock ") + path_ + QStringLiteral(": it keeps changing");
    return Outcome::failed;
}

bool InstanceLock::heldByAnotherUser()
{
    holder_.clear();
    holderPid_ = 0;
    holderClosing_ = false;
    const QByteArray path = QFile::encodeName(path_);
    struct stat there{};
    if (::lstat(path.constData(), &there) != 0 || !S_ISREG(there.st_mode) || there.st_uid == ::geteuid())
        return false;
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const bool held = othersHold(fd, there.st_uid, LOCK_SH);
        if (fd >= 0)
            ::close(fd); // the shared lock just taken goes with it
        return held;
    }
    qint64 pid = 0;
    switch (listedAsLocked(there.st_ino, &pid)) {
    case InUse::no:
        return false;
    case InUse::yes:
        holder_ = QStringLiteral("process %1 of another user (uid %2)").arg(pid).arg(there.st_uid);
        holderPid_ = pid;
        return true;
    case InUse::unknown:
        holder_ = QStringLiteral("another user (uid %1), as far as can be told").arg(there.st_uid);
        return true;
    }
    return false;
}

bool InstanceLock::othersHold(int& fd, uid_t owner, int operation)
{
    if (::flock(fd, operation | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return false; // nobody's (the lock stays with `fd` until it is closed)
    readHolder(fd);
    holder_ = (holder_.isEmpty() ? QStringLiteral("a process") : holder_)
        + QStringLiteral(" of another user (uid %1)").arg(owner);
    ::close(fd);
    fd = -1;
    return true;
}

void InstanceLock::markClosing()
{
    if (fd_ < 0)
        return;
    struct stat st{};
    constexpr QByteArrayView line = "closing\n";
    if (::fstat(fd_, &st) != 0
        || ::pwrite(fd_, line.data(), static_cast<size_t>(line.size()), st.st_size) != static_cast<ssize_t>(line.size()))
        qCWarning(lcLock).noquote() << "[app]" << systemError(QStringLiteral("cannot write"), path_, errno);
}

void InstanceLock::release()
{
    if (fd_ < 0)
        return;
    // Removed while still held, and only when it is still our file.
    const QByteArray path = QFile::encodeName(path_);
    struct stat mine{};
    struct stat there{};
    if (::fstat(fd_, &mine) == 0 && ::lstat(path.constData(), &there) == 0 && mine.st_dev == there.st_dev
        && mine.st_ino == there.st_ino)
        ::unlink(path.constData());
    ::close(fd_);
    fd_ = -1;
}

} // namespace lodra
