#include "Lodra/app/window_place.h"

#include "Lodra/core/settings.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace lodra {
namespace {

qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// The start of a span of `length` within [start, start + room).
int fitSpan(int at, int length, int start, int room)
{
    if (length >= room)
        return start;
    return std::clamp(at, start, start + room - length);
}

std::optional<int> intField(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() / 2 || value > std::numeric_limits<int>::max() / 2)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::optional<QRect> placeOnScreens(const QRect& saved, const QList<QRect>& availableScreens, const QSize& minimum)
{
    if (saved.isEmpty() || availableScreens.isEmpty())
        return std::nullopt;
    const QRect* screen = &availableScreens.front();
    qint64 best = 0;
    for (const QRect& area : availableScreens) {
        if (const qint64 shared = overlap(saved, area); shared > best) {
            best = shared;
            screen = &area;
        }
    }
    const int width = std::max(minimum.width(), std::min(saved.width(), screen->width()));
    const int height = std::max(minimum.height(), std::min(saved.height(), screen->height()));
    return QRect(fitSpan(saved.x(), width, screen->x(), screen->width()),
                 fitSpan(saved.y(), height, screen->y(), screen->height()), width, height);
}

QVariantMap savedWindowPlace(const Settings& settings, const QSize& minimum)
{
    const auto stored = settings.get(settingKeys::windowGeometry);
    if (!stored || !stored->is_object())
        return {};
    const auto x = intField(*stored, "x");
    const auto y = intField(*stored, "y");
    const auto width = intField(*stored, "width");
    const auto height = intField(*stored, "height");
    if (!x || !y || !width || !height)
        return {};
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const auto place = placeOnScreens(QRect(*x, *y, *width, *height), screens, minimum);
    if (!place)
        return {};
    return {{QStringLiteral("x"), place->x()},
            {QStringLiteral("y"), place->y()},
            {QStringLiteral("width"), place->width()},
            {QStringLiteral("height"), place->height()}};
}

void saveWindowPlace(Settings& settings, const QQuickWindow& window)
{
    if (window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect geometry = window.geometry();
    if (geometry.isEmpty())
        return;
    settings.set(settingKeys::windowGeometry,
                 nlohmann::json{{"x", geometry.x()}, {"y", geometry.y()}, {"width", geometry.width()},
                                {"height", geometry.height()}});
}

} // namespace lodra
