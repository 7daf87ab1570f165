#include "Lodra/live/inputs_module/pulse_qt_mainloop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <limits>

// The event records libpulse hands back to us. Freed events are only marked
// dead: libpulse may free an event from inside its own callback, so the
// records and their Qt objects go later, from the event loop.
struct pa_io_event {
    lodra::PulseQtMainloop* loop = nullptr;
    int fd = -1;
    pa_io_event_cb_t callback = nullptr;
    void* userdata = nullptr;
    pa_io_event_destroy_cb_t destroy = nullptr;
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    bool dead = false;
};

struct pa_time_event {
    lodra::PulseQtMainloop* loop = nullptr;
    pa_time_event_cb_t callback = nullptr;
    void* userdata = nullptr;
    pa_time_event_destroy_cb_t destroy = nullptr;
    QTimer* timer = nullptr;
    timeval due{};
    bool dead = false;
};

struct pa_defer_event {
    lodra::PulseQtMainloop* loop = nullptr;
    pa_defer_event_cb_t callback = nullptr;
    void* userdata = nullptr;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    QTimer* timer = nullptr; // zero interval: fires once per pass of the event loop while enabled
    bool dead = false;
};

namespace lodra {

namespace {

// libpulse marks a time on its monotonic clock with this bit of tv_usec
// (pulsecore's PA_TIMEVAL_RTCLOCK); other times are wall-clock times.
constexpr suseconds_t rtclockBit = suseconds_t(1) << 30;

int millisecondsUntil(const timeval& due)
{
    timeval t = due;
    pa_usec_t now = 0;
    if (t.tv_usec & rtclockBit) {
        t.tv_usec &= ~rtclockBit;
        now = pa_rtclock_now();
    } else {
        timeval wall{};
        pa_gettimeofday(&wall);
        now = pa_timeval_load(&wall);
    }
    const pa_usec_t at = pa_timeval_load(&t);
    if (at <= now)
        return 0;
    const pa_usec_t ms = (at - now + 999) / 1000;
    return int(std::min<pa_usec_t>(ms, std::numeric_limits<int>::max()));
}

PulseQtMainloop* loopOf(pa_mainloop_api* api)
{
    return static_cast<PulseQtMainloop*>(api->userdata);
}

} // namespace

struct PulseQtMainloopAccess {
    static pa_io_event* ioNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                              void* userdata)
    {
        PulseQtMainloop* loop = loopOf(api);
        auto* e = new pa_io_event;
        e->loop = loop;
        e->fd = fd;
        e->callback = cb;
        e->userdata = userdata;
        e->read = new QSocketNotifier(fd, QSocketNotifier::Read);
        e->write = new QSocketNotifier(fd, QSocketNotifier::Write);
        auto fire = [e](pa_io_event_flags_t flags) {
            if (!e->dead)
                e->callback(e->loop->api(), e, e->fd, flags, e->userdata);
        };
        QObject::connect(e->read, &QSocketNotifier::activated, loop, [fire] { fire(PA_IO_EVENT_INPUT); });
        QObject::connect(e->write, &QSocketNotifier::activated, loop, [fire] { fire(PA_IO_EVENT_OUTPUT); });
        ioEnable(e, events);
        loop->ios_.push_back(e);
        return e;
    }

    static void ioEnable(pa_io_event* e, pa_io_event_flags_t events)
    {
        // A hang-up or an error shows as readable: the client library's read
        // then sees it.
        e->read->setEnabled(events & (PA_IO_EVENT_INPUT | PA_IO_EVENT_HANGUP | PA_IO_EVENT_ERROR));
        e->write->setEnabled(events & PA_IO_EVENT_OUTPUT);
    }

    static void ioFree(pa_io_event* e)
    {
        e->dead = true;
        e->read->setEnabled(false);
        e->write->setEnabled(false);
        e->loop->scheduleCleanup();
    }

    static void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) { e->destroy = cb; }

    static pa_time_event* timeNew(pa_mainloop_api* api, const timeval* tv, pa_time_event_cb_t cb, void* userdata)
    {
        PulseQtMainloop* loop = loopOf(api);
        auto* e = new pa_time_event;
        e->loop = loop;
        e->callback = cb;
        e->userdata = userdata;
        e->timer = new QTimer;
        e->timer->setSingleShot(true);
        QObject::connect(e->timer, &QTimer::timeout, loop, [e] {
            if (e->dead)
                return;
            const timeval due = e->due;
            e->callback(e->loop->api(), e, &due, e->userdata);
        });
        timeRestart(e, tv);
        loop->times_.push_back(e);
        return e;
    }

    static void timeRestart(pa_time_event* e, const timeval* tv)
    {
        e->timer->stop();
        if (!tv)
            return; // no time: the event stays off
        e->due = *tv;
        e->timer->start(millisecondsUntil(*tv));
    }

    static void timeFree(pa_time_event* e)
    {
        e->dead = true;
        e->timer->stop();
        e->loop->scheduleCleanup();
    }

    static void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) { e->destroy = cb; }

    static pa_defer_event* deferNew(pa_mainloop_api* api, pa_defer_event_cb_t cb, void* userdata)
    {
        PulseQtMainloop* loop = loopOf(api);
        auto* e = new pa_defer_event;
        e->loop = loop;
        e->callback = cb;
        e->userdata = userdata;
        e->timer = new QTimer;
        e->timer->setInterval(0);
        QObject::connect(e->timer, &QTimer::timeout, loop, [e] {
            if (!e->dead)
                e->callback(e->loop->api(), e, e->userdata);
        });
        e->timer->start(); // a new deferred event starts enabled
        loop->defers_.push_back(e);
        return e;
    }

    static void deferEnable(pa_defer_event* e, int on)
    {
        if (on && !e->dead)
            e->timer->start();
        else
            e->timer->stop();
    }

    static void deferFree(pa_defer_event* e)
    {
        e->dead = true;
        e->timer->stop();
        e->loop->scheduleCleanup();
    }

    static void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) { e->destroy = cb; }

    static void quit(pa_mainloop_api*, int) {} // the Qt event loop is not libpulse's to end
};

PulseQtMainloop::PulseQtMainloop(QObject* parent)
    : QObject(parent)
{
    using A = PulseQtMainloopAccess;
    api_.userdata = this;
    api_.io_new = &A::ioNew;
    api_.io_enable = &A::ioEnable;
    api_.io_free = &A::ioFree;
    api_.io_set_destroy = &A::ioSetDestroy;
    api_.time_new = &A::timeNew;
    api_.time_restart = &A::timeRestart;
    api_.time_free = &A::timeFree;
    api_.time_set_destroy = &A::timeSetDestroy;
    api_.defer_new = &A::deferNew;
    api_.defer_enable = &A::deferEnable;
    api_.defer_free = &A::deferFree;
    api_.defer_set_destroy = &A::deferSetDestroy;
    api_.quit = &A::quit;
}

PulseQtMainloop::~PulseQtMainloop()
{
    cleanup(true);
}

void PulseQtMainloop::scheduleCleanup()
{
    if (cleanupScheduled_)
        return;
    cleanupScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        cleanupScheduled_ = false;
        cleanup(false);
    });
}

void PulseQtMainloop::cleanup(bool all)
{
    // Destroy callbacks may free further events: take the lists first.
    auto sweep = [&](auto& list, auto release) {
        std::remove_reference_t<decltype(list)> doomed;
        std::erase_if(list, [&](auto* e) {
            if (!all && !e->dead)
                return false;
            doomed.push_back(e);
            return true;
        });
        for (auto* e : doomed)
            release(e);
    };
    sweep(ios_, [this](pa_io_event* e) {
        if (e->destroy)
            e->destroy(&api_, e, e->userdata);
        delete e->read;
        delete e->write;
        delete e;
    });
    sweep(times_, [this](pa_time_event* e) {
        if (e->destroy)
            e->destroy(&api_, e, e->userdata);
        delete e->timer;
        delete e;
    });
    sweep(defers_, [this](pa_defer_event* e) {
        if (e->destroy)
            e->destroy(&api_, e, e->userdata);
        delete e->timer;
        delete e;
    });
}

} // namespace lodra
