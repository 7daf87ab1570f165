#include "Lodra/shell/header_glow_item.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace lodra {

HeaderGlowItem::HeaderGlowItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void HeaderGlowItem::paint(QPainter* painter)
{
    const QRectF area(0, 0, width(), height());
    const qreal w = area.width();
    const qreal h = area.height();
    painter->fillRect(area, Qt::white);

    QRadialGradient blue(QPointF(0.5 * w, -0.12 * h), 300);
    blue.setColorAt(0, QColor::fromRgbF(0, 0x7A / 255.0F, 1, 0.14F));
    blue.setColorAt(0.5, QColor::fromRgbF(0, 0x7A / 255.0F, 1, 0.05F));
    blue.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter->fillRect(area, blue);

    QRadialGradient sky(QPointF(0.82 * w, -0.05 * h), 190);
    sky.setColorAt(0, QColor::fromRgbF(0x5A / 255.0F, 0xC8 / 255.0F, 0xFA / 255.0F, 0.1F));
    sky.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter->fillRect(area, sky);

    // Into plain white towards the bottom.
    QLinearGradient fade(QPointF(0.5 * w, 0.3 * h), QPointF(0.5 * w, h));
    fade.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
    fade.setColorAt(0.82, QColor::fromRgbF(1, 1, 1, 0.9F));
    fade.setColorAt(1, Qt::white);
    painter->fillRect(area, fade);
}

} // namespace lodra
