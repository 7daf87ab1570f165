#pragma once
// A soft blue glow over white: two radial tints at the top fading into plain
// white below. Painted directly, without a script: it sits on the first
// frame of a first run. QML: HeaderGlow.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lodra {

class HeaderGlowItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(HeaderGlow)
public:
    explicit HeaderGlowItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

} // namespace lodra
