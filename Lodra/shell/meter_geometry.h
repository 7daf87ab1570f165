#pragma once
// QML face of the meter geometry (MeterGeometry singleton).
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lodra {

class MeterGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] int barCount(double width) const;
    Q_INVOKABLE [[nodiscard]] QVariantList shownLevels(const QVariantList& levels, int count) const;
    Q_INVOKABLE [[nodiscard]] double liveBarHeight(float level, double height) const;
    // {kind: "hairline"|"oldGray"|"gradient", endOpacity, middleOpacity}
    Q_INVOKABLE [[nodiscard]] QVariantMap liveBarFill(int index, int count, bool active) const;
    // {x, top, height}
    Q_INVOKABLE [[nodiscard]] QVariantMap idleBar(int index, double unixMs, double height) const;
    Q_INVOKABLE [[nodiscard]] int speakerPair(qint64 speaker) const;
    Q_INVOKABLE [[nodiscard]] double waveMarkBarHeight(int index, double maxHeight) const;
    Q_INVOKABLE [[nodiscard]] bool waveMarkAccent(int index) const;
    Q_INVOKABLE [[nodiscard]] double waveMarkDim(int index) const;
    Q_INVOKABLE [[nodiscard]] double progressFillWidth(double progress, double width) const;
};

} // namespace lodra
