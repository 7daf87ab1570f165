#include "Lodra/shell/idle_wave_item.h"

#include "Lodra/shell/meter_math.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace lodra {

namespace {

// The round top end of a bar that goes on downwards without end, as the
// cover (0…1) of each pixel it touches, for the left edge and the top at
// every eighth of a pixel. A bottom end is a top end upside down; a whole bar
// is the overlap of its top end and its bottom end, whose cover is
// cover(top end) + cover(bottom end) - cover(the column of the bar).
class BarEnds {
public:
    static constexpr int steps = 8;

    BarEnds(double width, double radius)
        : width_(width)
        , radius_(radius)
        , rows_(static_cast<int>(std::ceil(radius)) + 2)
        , columns_(static_cast<int>(std::ceil(width)) + 2)
    {
        ends_.resize(static_cast<std::size_t>(steps * steps * rows_ * columns_));
        columnCover_.resize(static_cast<std::size_t>(steps * columns_));
        for (int qx = 0; qx < steps; ++qx) {
            const double fx = double(qx) / steps;
            for (int c = 0; c < columns_; ++c)
                columnCover_[index(qx, c)] = static_cast<float>(std::clamp(std::min(c + 1.0, fx + width_) - std::max(double(c), fx), 0.0, 1.0));
            for (int qy = 0; qy < steps; ++qy) {
                const double fy = double(qy) / steps;
                for (int k = 0; k < rows_; ++k)
                    for (int c = 0; c < columns_; ++c)
                        ends_[index(qx, qy, k, c)] = static_cast<float>(sampledCover(c, k, fx, fy));
            }
        }
    }

    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] int columns() const { return columns_; }
    [[nodiscard]] double width() const { return width_; }
    [[nodiscard]] double radius() const { return radius_; }
    // The end's cover of pixel (row k, column c) below and right of the
    // pixel the end starts in.
    [[nodiscard]] float end(int qx, int qy, int k, int c) const { return ends_[index(qx, qy, k, c)]; }
    // How much of column c the bar's width covers.
    [[nodiscard]] float column(int qx, int c) const { return columnCover_[index(qx, c)]; }

private:
    [[nodiscard]] std::size_t index(int qx, int qy, int k, int c) const
    {
        return static_cast<std::size_t>(((qx * steps + qy) * rows_ + k) * columns_ + c);
    }
    [[nodiscard]] std::size_t index(int qx, int c) const { return static_cast<std::size_t>(qx * columns_ + c); }

    // 8 x 8 samples of the end with its left edge at fx and its top at fy.
    [[nodiscard]] double sampledCover(int c, int k, double fx, double fy) const
    {
        const double cx = fx + radius_, cy = fy + radius_;
        int hits = 0;
        for (int sy = 0; sy < 8; ++sy) {
            const double y = k + (sy + 0.5) / 8;
            for (int sx = 0; sx < 8; ++sx) {
                const double x = c + (sx + 0.5) / 8;
                if (x < fx || x >= fx + width_ || y < fy)
                    continue;
                const double dx = x - cx, dy = y - cy;
                if (y >= cy || dx * dx + dy * dy <= radius_ * radius_)
                    ++hits;
            }
        }
        return hits / 64.0;
    }

    double width_, radius_;
    int rows_, columns_;
    std::vector<float> ends_;
    std::vector<float> columnCover_;
};

// The whole-pixel part of `v` and its eighth of a pixel (0…7).
std::pair<int, int> split(double v)
{
    const long long eighths = std::llround(v * BarEnds::steps);
    const auto whole = static_cast<int>(std::floor(double(eighths) / BarEnds::steps));
    return {whole, static_cast<int>(eighths - static_cast<long long>(whole) * BarEnds::steps)};
}

const BarEnds& barEnds(double dpr)
{
    // Kept for the last pixel ratio asked for, per thread (the items paint
    // on the render thread of their window).
    thread_local std::unique_ptr<BarEnds> ends;
    const double width = meter::barWidth * dpr;
    if (!ends || ends->width() != width)
        ends = std::make_unique<BarEnds>(width, width / 2);
    return *ends;
}

} // namespace

void paintIdleWave(QImage& image, const meter::IdlePhase& phase, double meterHeight, const QColor& color)
{
    image.fill(Qt::transparent);
    const double dpr = image.devicePixelRatio();
    const BarEnds& ends = barEnds(dpr);
    const int bars = meter::barCount(image.width() / dpr);
    const QRgb solid = color.rgba();
    for (int i = 0; i < bars; ++i) {
        const meter::IdleBar bar = meter::idleBar(i, phase, meterHeight);
        const auto [left, qx] = split(bar.x * dpr);
        const auto [top, qy] = split(bar.top * dpr);
        // The bottom end, turned upside down, is a top end at -bottom.
        const auto [mirroredTop, qb] = split(-(bar.top + bar.height) * dpr);
        const int bottom = -mirroredTop; // the row just below the bar's last one
        for (int py = std::max(0, top); py < std::min(image.height(), bottom); ++py) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
            const int k = py - top;             // row in the top end
            const int kb = (-py - 1) - mirroredTop; // row in the bottom end
            for (int c = 0; c < ends.columns(); ++c) {
                const int px = left + c;
                if (px < 0 || px >= image.width())
                    continue;
                const float column = ends.column(qx, c);
                const float fromTop = k < ends.rows() ? ends.end(qx, qy, k, c) : column;
                const float fromBottom = kb < ends.rows() ? ends.end(qx, qb, kb, c) : column;
                const float cover = fromTop + fromBottom - column;
                if (cover > 0)
                    line[px] = qPremultiply(
                        qRgba(qRed(solid), qGreen(solid), qBlue(solid), qRound(qAlpha(solid) * std::min(cover, 1.0F))));
            }
        }
    }
}

IdleWaveItem::IdleWaveItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    updateTimer();
}

void IdleWaveItem::paint(QPainter* painter)
{
    const qreal dpr = painter->device()->devicePixelRatioF();
    const QSize size = (QSizeF(width(), height()) * dpr).toSize();
    if (size.isEmpty())
        return;
    if (frame_.size() != size)
        frame_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    frame_.setDevicePixelRatio(dpr);
    paintIdleWave(frame_,
                  meter::idlePhase(meter::referenceSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()))),
                  meterHeight_, color_);
    painter->drawImage(QPointF(0, 0), frame_);
}

void IdleWaveItem::setMeterHeight(double height)
{
    if (height == meterHeight_)
        return;
    meterHeight_ = height;
    emit meterHeightChanged();
    update();
}

void IdleWaveItem::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
    update();
}

void IdleWaveItem::setAnimating(bool animating)
{
    if (animating == animating_)
        return;
    animating_ = animating;
    emit animatingChanged();
    updateTimer();
    // The frame of now, so a wave that resumes does not jump on its next tick.
    update();
}

void IdleWaveItem::setFramesPerSecond(int fps)
{
    fps = std::clamp(fps, 1, 60);
    if (fps == framesPerSecond_)
        return;
    framesPerSecond_ = fps;
    emit framesPerSecondChanged();
    updateTimer();
}

void IdleWaveItem::updateTimer()
{
    timer_.setInterval(1000 / framesPerSecond_);
    if (animating_)
        timer_.start();
    else
        timer_.stop();
}

} // namespace lodra
