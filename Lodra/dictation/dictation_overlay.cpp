#include "Lodra/dictation/dictation_overlay.h"

#include "Lodra/dictation/indicator_math.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lodra {

QString rawValue(IndicatorPhase phase)
{
    switch (phase) {
    case IndicatorPhase::recording: return QStringLiteral("recording");
    case IndicatorPhase::thinking: return QStringLiteral("thinking");
    case IndicatorPhase::success: return QStringLiteral("success");
    case IndicatorPhase::failure: return QStringLiteral("failure");
    }
    return QStringLiteral("recording");
}

void DictationOverlayModel::setPhase(IndicatorPhase phase)
{
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void DictationOverlayModel::setLevel(float level)
{
    if (level_ == level)
        return;
    level_ = level;
    emit levelChanged();
}

void DictationOverlayModel::setStyle(DictationDotStyle style)
{
    if (style_ == style)
        return;
    style_ = style;
    emit styleChanged();
}

DictationOverlayController::DictationOverlayController(QObject* parent)
    : QObject(parent)
{
    hideTask_.setSingleShot(true);
    hideTask_.setInterval(flashMs);
    connect(&hideTask_, &QTimer::timeout, this, &DictationOverlayController::hide);
}

DictationOverlayController::~DictationOverlayController()
{
    delete panel_.data();
}

void DictationOverlayController::show(IndicatorPhase phase)
{
    hideTask_.stop();
    placePanel();
    model_.setStyle(styleProvider_ ? styleProvider_() : DictationDotStyle::classic);
    model_.setLevel(0.0F);
    model_.setPhase(phase);
    if (!panel_)
        return;
    // A fade still running belongs to an older hide: this show wins.
    if (fade_)
        fade_->stop();
    panel_->setOpacity(1.0);
    panel_->show();
    panel_->raise();
}

void DictationOverlayController::setLevel(float level)
{
    model_.setLevel(indicator::smoothedLevel(model_.level(), level));
}

void DictationOverlayController::flash(IndicatorPhase phase)
{
    show(phase);
    hideTask_.start();
}

void DictationOverlayController::hide()
{
    if (!panel_ || !panel_->isVisible())
        return;
    // Without a compositor the window cannot be translucent: it simply goes.
    if (!translucent_) {
        panel_->hide();
        return;
    }
    if (!fade_) {
        fade_ = new QPropertyAnimation(panel_.data(), "opacity", panel_.data());
        fade_->setDuration(fadeMs);
        fade_->setEndValue(0.0);
        connect(fade_.data(), &QPropertyAnimation::finished, this, [this] {
            if (!panel_)
                return;
            panel_->hide();
            panel_->setOpacity(1.0);
        });
    }
    fade_->stop();
    fade_->setStartValue(panel_->opacity());
    fade_->start();
}

void DictationOverlayController::hideNow()
{
    hideTask_.stop();
    if (fade_)
        fade_->stop();
    if (panel_) {
        panel_->hide();
        panel_->setOpacity(1.0);
    }
}

bool DictationOverlayController::compositorRuns()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    const bool owned = XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}

void DictationOverlayController::placePanel()
{
    if (QGuiApplication::screens().isEmpty())
        return;
    if (!panel_) {
        auto* view = new QQuickView;
        translucent_ = compositorRuns();
        // A tool window of its own: no frame, above the others, never
        // focused, and clicks go to whatever lies beneath it.
        view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                       | Qt::WindowTransparentForInput | Qt::BypassWindowManagerHint);
        view->setTitle(QStringLiteral("Lodra dictation"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        if (translucent_) {
            view->setColor(Qt::transparent);
        } else {
            // No compositor: the corners would be drawn black, so the window is
            // cut to the round shape its content fills.
            view->setColor(QColor(0x26, 0x26, 0x26));
            const int inset = (panelSize - 44) / 2;
            view->setMask(QRegion(inset, inset, 44, 44, QRegion::Ellipse));
        }
        view->resize(panelSize, panelSize);
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model_)},
                                    {QStringLiteral("translucent"), translucent_}});
        view->setSource(QUrl(QStringLiteral("qrc:/Lodra/dictation/DictationOverlayView.qml")));
        panel_ = view;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::screens().constFirst();
    const QRect area = screen->availableGeometry();
    panel_->setScreen(screen);
    panel_->setPosition(area.center().x() - panelSize / 2, area.bottom() + 1 - 4 - panelSize);
}

} // namespace lodra
