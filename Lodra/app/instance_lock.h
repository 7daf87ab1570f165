#pragma once
// One lock file, held by the kernel (flock(2)) for as long as the object
// holds it: what the file says never decides, so a lock that no live
// process holds (left by a crash, emptied, written on another host) is
// simply taken over, and one a live process holds is never taken, whatever
// it says. The file is opened without following links; anything at its path
// that is not a plain file of this user's (a link, a folder, a file that
// cannot be opened) is moved aside under a dated name, with a message that
// names it, and a new lock file is made. A lock file of another user's
// (a folder two users share) that one of their processes holds is held,
// never moved: it is tested through a read-only open when it cannot be
// opened for writing, and looked up in /proc/locks when it cannot be opened
// at all. The file says who holds it (process, program, host name, as
// QLockFile writes them), for messages, and, on a fourth line, "closing"
// once its holder has begun to quit. Main thread.
#include "Nerova/core/disk_trouble.h"

#include <QString>

#include <sys/types.h>

namespace lodra {

class InstanceLock {
public:
    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Outcome {
        taken,
        heldByAnother,     // a live process holds it; holder() says which, as its file does
        heldByAnotherUser, // a live process of another user holds it; holder() says which
        failed,        // error() says why
    };
    Outcome take();
    // Without taking, making or moving anything: whether the file at the
    // path is another user's lock that a live process of theirs holds (then
    // holder() says which). For a folder that no lock of ours may go in.
    [[nodiscard]] bool heldByAnotherUser();
    [[nodiscard]] bool held() const { return fd_ >= 0; }
    // Removes the file and lets go.
    void release();
    // Says in the held file that its holder has begun to quit: a launch that
    // finds the lock held then waits for it to be let go.
    void markClosing();

    [[nodiscard]] const QString& path() const { return path_; }
    // "process 4242 on host-name", as the holder's file says; empty when it
    // says nothing readable.
    [[nodiscard]] const QString& holder() const { return holder_; }
    // The holder's process id as its file says (0 when it says none), and
    // whether it says that process is quitting.
    [[nodiscard]] qint64 holderPid() const { return holderPid_; }
    [[nodiscard]] bool holderClosing() const { return holderClosing_; }
    [[nodiscard]] const QString& error() const { return error_; }
    // Why take() failed, by the disk's cause (`other` when it was no errno
    // of the disk's: something in the way that cannot be moved, a file that
    // keeps changing).
    [[nodiscard]] nerova::DiskCause failureCause() const { return failureCause_; }

private:
    // Whether another process holds the lock of `fd` (another user's file):
    // then closes it and says who in holder_.
    bool othersHold(int& fd, uid_t owner, int operation);

    // Reads who holds the lock of `fd`, as its file says.
    void readHolder(int fd);

    QString path_;
    int fd_ = -1;
    QString holder_;
    qint64 holderPid_ = 0;
    bool holderClosing_ = false;
    QString error_;
    nerova::DiskCause failureCause_ = nerova::DiskCause::other;
};

} // namespace lodra
