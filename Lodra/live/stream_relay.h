#pragma once
// Reads a Nerova stream on a worker thread of its own and hands each value,
// and then the stream's end, to the main thread.
//
// The relay is the one owner of the stream: the worker drops it, so a
// producer that the stream joins is joined there, never on the main thread.
// Destroying the returned handle (main thread) ends the relay: no callback
// comes after that, even one already posted, and the worker lets go of the
// stream as soon as its next read returns.
#include "Nerova/core/channel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace lodra {

class RelayHandle {
public:
    struct State {
        std::stop_source stop; // read by the worker
        bool ended = false;    // main thread only
    };
    explicit RelayHandle(std::shared_ptr<State> state)
        : state_(std::move(state))
    {
    }
    ~RelayHandle()
    {
        state_->ended = true;
        state_->stop.request_stop();
    }
    RelayHandle(const RelayHandle&) = delete;
    RelayHandle& operator=(const RelayHandle&) = delete;

private:
    std::shared_ptr<State> state_;
};

// `onValue` for each value, then `onEnd` once with the error the stream
// failed with (null when it ended normally). Call on the main thread.
template <class T>
std::unique_ptr<RelayHandle> relayToMainThread(nerova::Stream<T> stream, std::function<void(T)> onValue,
                                               std::function<void(std::exception_ptr)> onEnd)
{
    auto state = std::make_shared<RelayHandle::State>();
    QObject* mainThread = QCoreApplication::instance();
    auto post = [state, mainThread](auto call) {
        QMetaObject::invokeMethod(
            mainThread,
            [state, call = std::move(call)]() mutable {
                if (!state->ended)
                    call();
            },
            Qt::QueuedConnection);
    };
    std::thread([state, post, stream = std::move(stream), onValue = std::move(onValue),
                 onEnd = std::move(onEnd)]() mutable {
        std::exception_ptr error;
        const std::stop_token stop = state->stop.get_token();
        try {
            while (auto value = stream.next(stop))
                post([onValue, v = std::move(*value)]() mutable { onValue(std::move(v)); });
        } catch (...) {
            error = std::current_exception();
        }
        stream.reset();
        if (!stop.stop_requested())
            post([onEnd, error] { onEnd(error); });
    }).detach();
    return std::make_unique<RelayHandle>(state);
}

} // namespace lodra
