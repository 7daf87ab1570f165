#include "Lodra/core/background.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lodra {

namespace {
// Not the global pool: its size is the number of cores, and a stream reader
// holds a thread for a whole session.
QThreadPool& pool()
{
    static QThreadPool* const instance = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(256);
        p->setObjectName(QStringLiteral("lodra-background"));
        return p;
    }();
    return *instance;
}
} // namespace

void runInBackground(std::function<void()> work)
{
    pool().start(std::move(work));
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool waitForBackgroundWork(int timeoutMs)
{
    return pool().waitForDone(timeoutMs);
}

} // namespace lodra
