#pragma once
// The idle wave's painter: grey bars that breathe (see meter::idleBar), each
// frame a function of the time alone. It paints only its own rectangle, at
// most `framesPerSecond` times a second, and only while `animating`;
// stopped, it keeps showing the last frame. QML: IdleWavePainter.
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace lodra {

namespace meter {
struct IdlePhase;
}

// Draws the wave's bars for `phase` into `image` (premultiplied ARGB, its
// device pixel ratio taken into account), replacing what was there: rounded
// bars, edges antialiased. Each pixel's cover is worked out directly, which
// costs a fraction of what the painter's path filling does for 200 bars.
void paintIdleWave(QImage& image, const meter::IdlePhase& phase, double meterHeight, const QColor& color);

class IdleWaveItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(IdleWavePainter)
    Q_PROPERTY(double meterHeight READ meterHeight WRITE setMeterHeight NOTIFY meterHeightChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool animating READ animating WRITE setAnimating NOTIFY animatingChanged)
    Q_PROPERTY(int framesPerSecond READ framesPerSecond WRITE setFramesPerSecond NOTIFY framesPerSecondChanged)

public:
    explicit IdleWaveItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    [[nodiscard]] double meterHeight() const { return meterHeight_; }
    void setMeterHeight(double height);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] bool animating() const { return animating_; }
    void setAnimating(bool animating);
    [[nodiscard]] int framesPerSecond() const { return framesPerSecond_; }
    void setFramesPerSecond(int fps);

signals:
    void meterHeightChanged();
    void colorChanged();
    void animatingChanged();
    void framesPerSecondChanged();

private:
    void updateTimer();

    double meterHeight_ = 40;
    QColor color_ = QColor(0xDB, 0xDB, 0xDB);
    bool animating_ = true;
    int framesPerSecond_ = 30;
    QTimer timer_;
    QImage frame_;
};

} // namespace lodra
