#include "Lodra/core/toaster.h"

#include <algorithm>

namespace lodra {

Toaster::Toaster(int durationMs, int minimumMs, QObject* parent)
    : QObject(parent)
    , durationMs_(durationMs)
    , minimumMs_(minimumMs)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Toaster::next);
}

Toaster::Toaster(int durationMs, QObject* parent)
    : Toaster(durationMs, 0, parent)
{
}

void Toaster::show(const QString& text)
{
    showFor(text, durationMs_);
}

Toaster::Toast Toaster::make(const QString& text, int durationMs, int minimumMs, Importance importance) const
{
    durationMs = std::max(durationMs, 0);
    return Toast{text, durationMs, std::clamp(minimumMs < 0 ? minimumMs_ : minimumMs, 0, durationMs), importance};
}

void Toaster::showFor(const QString& text, int durationMs, int minimumMs, Importance importance)
{
    Toast toast = make(text, durationMs, minimumMs, importance);
    // Nothing showing, or a toast that has had its minimum with none
    // waiting: the new one shows at once.
    if (!current_ || (waiting_.empty() && *current_ != text && shownFor_.elapsed() >= showing_.minimumMs)) {
        present(std::move(toast));
        return;
    }
    if (waiting_.empty() && *current_ == text) {
        // Said again while it shows: it is shown again, from now on.
        showing_ = std::move(toast);
        shownFor_.start();
        emit changed();
        rearm();
        return;
    }
    enqueue(std::move(toast));
    rearm();
}

void Toaster::enqueue(Toast toast)
{
    // Said again while it waits: it waits once, at the end, and keeps
    // whatever made it one to be read.
    const auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Toast& t) { return t.text == toast.text; });
    if (same != waiting_.end()) {
        if (same->importance == Importance::mustBeRead)
            toast.importance = Importance::mustBeRead;
        waiting_.erase(same);
    }
    waiting_.push_back(std::move(toast));
    // Too many waiting: the oldest that may go goes (the newest news is
    // the one a user acts on; a sentence that must be read stays).
    while (static_cast<int>(waiting_.size()) > maxWaiting) {
        const auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                                         [](const Toast& t) { return t.importance == Importance::ordinary; });
        if (oldest == waiting_.end())
            break;
        waiting_.erase(oldest);
    }
}

bool Toaster::amend(const QString& previous, const QString& text, int durationMs, int minimumMs, Importance importance)
{
    Toast toast = make(text, durationMs, minimumMs, importance);
    if (current_ && *current_ == previous) {
        showing_ = toast;
        current_ = text;
        shownFor_.start();
        emit changed();
        rearm();
        return true;
    }
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Toast& t) { return t.text == previous; });
    if (it == waiting_.end())
        return false;
    *it = std::move(toast);
    return true;
}

void Toaster::present(Toast toast)
{
    current_ = toast.text;
    showing_ = std::move(toast);
    shownFor_.start();
    emit changed();
    rearm();
}

void Toaster::rearm()
{
    const int due = waiting_.empty() ? showing_.durationMs : showing_.minimumMs;
    timer_.start(std::max<qint64>(0, due - shownFor_.elapsed()));
}

void Toaster::next()
{
    if (!waiting_.empty()) {
        Toast toast = std::move(waiting_.front());
        waiting_.pop_front();
        present(std::move(toast));
        return;
    }
    hide();
}

void Toaster::hide()
{
    timer_.stop();
    waiting_.clear();
    if (!current_)
        return;
    current_.reset();
    emit changed();
}

} // namespace lodra
