#include "Lodra/core/toaster.h"

namespace lodra {

Toaster::Toaster(int durationMs, QObject* parent)
    : QObject(parent)
    , durationMs_(durationMs)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Toaster::hide);
}

void Toaster::show(const QString& text)
{
    showFor(text, durationMs_);
}

void Toaster::showFor(const QString& text, int durationMs)
{
    // Restarting the timer drops the earlier toast's pending hide, so an old
    // countdown never hides a newer toast.
    timer_.stop();
    current_ = text;
    emit changed();
    timer_.start(durationMs);
}

void Toaster::hide()
{
    timer_.stop();
    if (!current_)
        return;
    current_.reset();
    emit changed();
}

} // namespace lodra
