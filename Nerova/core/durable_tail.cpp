#include "Nerova/core/durable_tail.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace nerova {

DurableTail::DurableTail(int fd, std::uint64_t start, DiskFaults faults)
    : fd_(fd)
    , faults_(std::move(faults))
    , durable_(start)
    , written_(start)
{
}

void DurableTail::append(std::string_view bytes)
{
    tail_.append(bytes);
}

bool DurableTail::overwrite(std::uint64_t offset, std::string_view bytes)
{
    if (offset < durable_ || offset > size())
        return false;
    const std::size_t at = static_cast<std::size_t>(offset - durable_);
    const std::size_t inside = std::min(bytes.size(), tail_.size() - at);
    tail_.replace(at, inside, bytes.substr(0, inside));
    tail_.append(bytes.substr(inside));
    written_ = std::min(written_, offset); // written again from there
    return true;
}

int DurableTail::fail(int error)
{
    failing_ = true;
    lastError_ = error;
    // What the disk holds past the last flush is not trusted: all of it is
    // written again.
    written_ = durable_;
    return error;
}

int DurableTail::push(bool sync)
{
    sync = sync || failing_;
    while (written_ < size()) {
        const std::size_t from = static_cast<std::size_t>(written_ - durable_);
        if (const int injected = faults_ ? faults_(DiskCall::write) : 0)
            return fail(injected);
        const ssize_t n = ::pwrite(fd_, tail_.data() + from, tail_.size() - from, static_cast<off_t>(written_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(ENOSPC);
        written_ += static_cast<std::uint64_t>(n);
    }
    if (!sync)
        return 0;
    if (const int injected = faults_ ? faults_(DiskCall::sync) : 0)
        return fail(injected);
    if (::fdatasync(fd_) != 0)
        return fail(errno);
    durable_ = written_;
    tail_.clear();
    if (tail_.capacity() > (1u << 20))
        tail_.shrink_to_fit(); // a long outage may have held megabytes
    failing_ = false;
    return 0;
}

} // namespace nerova
