#pragma once
// The one hop from a worker thread to the main thread, tagged.
//
// A hop has a current tag: a run of work (an engine session, the life of a
// writer). A worker is handed a Sender for one tag and posts to the main
// thread through it; a call that arrives once its tag is no longer current
// is dropped there, unrun. So once end() returned, a new tag began, or the
// hop is gone, nothing of the old tag runs, even calls already on their way.
// A call that does run therefore finds the hop's owner alive: it may use
// the owner's main-thread state through a plain pointer.
//
// Threads: construct, begin(), end(), current() and destroy on the main
// thread. Senders are used, copied and dropped on any thread; the calls they
// post run on the main thread.
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <utility>

namespace lodra {

class TaggedHop {
    // Main-thread state, shared with the senders so that their posted calls
    // always find it; deleted (later, on the main thread) when the hop and
    // every sender are done with it.
    struct State : QObject {
        quint64 last = 0;
        quint64 current = 0;
    };

public:
    // What a worker holds to reach the main thread with one tag.
    class Sender {
    public:
        Sender() = default;
        // Any thread. Runs `work()` on the main thread, soon, in the order
        // of the posts, unless the tag has ended by then.
        template <class Work>
        void post(Work work) const
        {
            if (!state_)
                return;
            QMetaObject::invokeMethod(
                state_.get(),
                [s = state_.get(), tag = tag_, work = std::move(work)]() mutable {
                    if (s->current == tag)
                        work();
                },
                Qt::QueuedConnection);
        }
        [[nodiscard]] quint64 tag() const { return tag_; }

    private:
        friend class TaggedHop;
        Sender(std::shared_ptr<State> state, quint64 tag)
            : state_(std::move(state))
            , tag_(tag)
        {
        }
        std::shared_ptr<State> state_;
        quint64 tag_ = 0;
    };

    TaggedHop()
        : state_(new State, [](State* s) { s->deleteLater(); })
    {
    }
    TaggedHop(const TaggedHop&) = delete;
    TaggedHop& operator=(const TaggedHop&) = delete;
    ~TaggedHop() { end(); }

    // Ends the current tag, if any, and begins a new one (never 0).
    quint64 begin()
    {
        state_->current = ++state_->last;
        return state_->current;
    }
    // Ends the current tag: what its senders posted is dropped on arrival.
    void end() { state_->current = 0; }
    // The current tag, or 0.
    [[nodiscard]] quint64 current() const { return state_->current; }
    // A sender for `tag` (normally the current one).
    [[nodiscard]] Sender sender(quint64 tag) const { return Sender(state_, tag); }

private:
    std::shared_ptr<State> state_;
};

} // namespace lodra
