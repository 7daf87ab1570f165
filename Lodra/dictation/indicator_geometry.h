#pragma once
// QML face of the indicator arithmetic (IndicatorGeometry singleton).
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lodra {

class IndicatorGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] double clampLevel(double level) const;
    Q_INVOKABLE [[nodiscard]] double classicDotScale(double level) const;
    Q_INVOKABLE [[nodiscard]] double orbPeriod(bool thinking) const;
    // `unixMs`: the frame's time in milliseconds since 1970.
    Q_INVOKABLE [[nodiscard]] double orbEnergy(double unixMs, double level, bool thinking) const;
    Q_INVOKABLE [[nodiscard]] double rippleProgress(double unixMs, bool thinking) const;
    Q_INVOKABLE [[nodiscard]] double sheenAngle(double unixMs) const;
};

} // namespace lodra
