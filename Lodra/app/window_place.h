#pragma once
// The window comes back where it was: its place is saved as Lodra quits and
// given to the window as it is made at the next launch, moved onto a screen
// that is there. Main thread.
#include <QList>
#include <QRect>
#include <QSize>
#include <QVariantMap>

#include <optional>

class QQuickWindow;

namespace lodra {

class Settings;

// `saved` moved (and made smaller where it must) to lie within the
// available area of the screen it overlaps most, or of the first screen
// when it overlaps none; never smaller than `minimum`. None when `saved`
// is empty or there is no screen.
[[nodiscard]] std::optional<QRect> placeOnScreens(const QRect& saved, const QList<QRect>& availableScreens,
                                                  const QSize& minimum);

// The saved place fitted to the screens there are now, as the initial
// properties of the window (x, y, width, height); empty when none was
// saved or it cannot be read.
[[nodiscard]] QVariantMap savedWindowPlace(const Settings& settings, const QSize& minimum);

// Saves where `window` is. A maximized or full-screen window keeps the
// place saved before (the place it goes back to).
void saveWindowPlace(Settings& settings, const QQuickWindow& window);

} // namespace lodra
