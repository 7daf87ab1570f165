#include "Lodra/dictation/posted_keys.h"

#include <algorithm>

namespace lodra {

PostedKeyLedger& PostedKeyLedger::shared()
{
    static PostedKeyLedger ledger;
    return ledger;
}

void PostedKeyLedger::willPost(const std::vector<PostedKey>& keys)
{
    // Copied: an observer may remove itself.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        if (observer.willPost)
            observer.willPost(keys);
    }
}

void PostedKeyLedger::didPost()
{
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        if (observer.didPost)
            observer.didPost();
    }
}

int PostedKeyLedger::addObserver(Observer observer)
{
    const int id = nextObserverId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void PostedKeyLedger::removeObserver(int id)
{
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void PostedKeyQueue::add(const std::vector<PostedKey>& keys)
{
    dropExpired();
    const auto at = now_();
    for (const PostedKey& key : keys)
        entries_.push_back({key, at});
}

bool PostedKeyQueue::consume(quint8 keyCode, bool press)
{
    dropExpired();
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.key.keyCode == keyCode && e.key.press == press;
    });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

void PostedKeyQueue::dropExpired()
{
    const auto cutoff = now_() - lifetime;
    while (!entries_.empty() && entries_.front().postedAt < cutoff)
        entries_.pop_front();
}

} // namespace lodra
