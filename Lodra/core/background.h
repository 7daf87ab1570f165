#pragma once
// Work that must not run on the GUI thread: reading engine streams, and
// dropping the objects whose destructors join a thread or wait for a native
// call (streams, backends, model providers).
//
// Everything runs on one pool of worker threads owned by the process. The
// pool grows as needed (a stream reader holds its thread for as long as the
// stream runs), so a slow drain never delays another. The application waits
// a few seconds for what still runs when it quits (producers watch their
// stop token, so that wait is short but for native work that cannot be cut,
// such as a sherpa-onnx model load; past it the program ends without its
// exit handlers).
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace lodra {

// Any thread. Runs `work` on a worker thread, soon.
void runInBackground(std::function<void()> work);

// Any thread but the GUI thread (it may take a few milliseconds): hands the
// pages of freed memory that the allocator keeps back to the system. glibc
// keeps what a worker thread freed in that thread's arena for good, so a
// model loaded and freed once per session or file would leave its size
// behind each time. Call it after work has let go of large buffers.
void releaseFreedMemory();

// What a worker does once it has dropped an object.
enum class AfterDrop {
    nothing,
    // releaseFreedMemory(), after the object is gone: for the last owner of a
    // model, whose weights and buffers would otherwise stay in the arenas.
    releaseMemory,
};

// Any thread. Destroys `object` on a worker thread: use it for anything whose
// destructor may block (a Stream joins its producer, a model provider waits
// for a running load).
template <class T>
void dropInBackground(T&& object, AfterDrop after = AfterDrop::nothing)
{
    static_assert(!std::is_lvalue_reference_v<T>, "pass the object by value (std::move it in)");
    auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(object));
    runInBackground([holder = std::move(holder), after]() mutable {
        holder.reset();
        if (after == AfterDrop::releaseMemory)
            releaseFreedMemory();
    });
}

// Any thread. Runs `work(*object)` on the main thread, soon, unless `object`
// is gone by then: how background work hands its result back.
template <class T, class Work>
void backOnMain(QPointer<T> object, Work work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [object = std::move(object), work = std::move(work)]() mutable {
            if (object)
                work(*object);
        },
        Qt::QueuedConnection);
}

// Main thread (the way out of the program, tests, the benchmarks): waits
// until every piece of work handed to the pool so far has finished, or
// `timeoutMs` passed. Returns whether the pool ran dry.
bool waitForBackgroundWork(int timeoutMs);

} // namespace lodra
