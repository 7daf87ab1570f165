#pragma once
// The key events this process synthesizes (the paste keystroke), so that the
// hotkey listener can tell them from the user's. Main thread only.
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace lodra {

struct PostedKey {
    quint8 keyCode = 0;
    bool press = false;
};

// Announces our posted keys to whoever listens to the keyboard.
class PostedKeyLedger {
public:
    // Told before keys are posted (a chord grab that would catch them steps
    // aside, a key listener notes them) and after they were posted and the
    // server has processed them.
    struct Observer {
        std::function<void(const std::vector<PostedKey>& keys)> willPost;
        std::function<void()> didPost;
    };

    // The process's one ledger, shared by the paste and the hotkey listener.
    static PostedKeyLedger& shared();

    void willPost(const std::vector<PostedKey>& keys);
    void didPost();

    int addObserver(Observer observer);
    void removeObserver(int id);

private:
    std::vector<std::pair<int, Observer>> observers_;
    int nextObserverId_ = 1;
};

// The posted keys a key listener has yet to see come back from the server.
class PostedKeyQueue {
public:
    using Clock = std::chrono::steady_clock;
    // An entry not seen again within this time is dropped: the server may
    // have refused the event, and a later real key must count.
    static constexpr std::chrono::milliseconds lifetime{500};

    explicit PostedKeyQueue(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    void add(const std::vector<PostedKey>& keys);
    // True, and the entry is used up, when this event matches the oldest live
    // entry with this key and direction.
    bool consume(quint8 keyCode, bool press);
    void clear() { entries_.clear(); }

private:
    struct Entry {
        PostedKey key;
        Clock::time_point postedAt;
    };
    void dropExpired();

    std::function<Clock::time_point()> now_;
    std::deque<Entry> entries_;
};

} // namespace lodra
