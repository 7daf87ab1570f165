#pragma once
// The floating dictation indicator: a small frameless window at the bottom
// centre of the screen under the pointer that never takes the focus and lets
// every click through. The dictation controller drives it through show,
// setLevel, flash and hide. Main thread.
#include "Lodra/dictation/hotkey_spec.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include <QPropertyAnimation>
#include <QQuickView>

namespace lodra {

enum class IndicatorPhase { recording, thinking, success, failure };
QString rawValue(IndicatorPhase phase);

// What the indicator's QML view draws.
class DictationOverlayModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseRaw NOTIFY phaseChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString style READ styleRaw NOTIFY styleChanged)

public:
    using QObject::QObject;
    [[nodiscard]] IndicatorPhase phase() const { return phase_; }
    [[nodiscard]] QString phaseRaw() const { return rawValue(phase_); }
    [[nodiscard]] float level() const { return level_; }
    [[nodiscard]] DictationDotStyle style() const { return style_; }
    [[nodiscard]] QString styleRaw() const { return rawValue(style_); }
    void setPhase(IndicatorPhase phase);
    void setLevel(float level);
    void setStyle(DictationDotStyle style);

signals:
    void phaseChanged();
    void levelChanged();
    void styleChanged();

private:
    IndicatorPhase phase_ = IndicatorPhase::recording;
    float level_ = 0.0F;
    DictationDotStyle style_ = DictationDotStyle::classic;
};

// What the dictation controller needs of its indicator.
class DictationIndicator {
public:
    using StyleProvider = std::function<DictationDotStyle()>;
    virtual ~DictationIndicator() = default;
    virtual void setStyleProvider(StyleProvider provider) = 0;
    // Shows the indicator in `phase`, cancelling a pending hide.
    virtual void show(IndicatorPhase phase) = 0;
    virtual void setLevel(float level) = 0;
    // Shows a result, then hides after a second.
    virtual void flash(IndicatorPhase phase) = 0;
    // Fades the indicator out.
    virtual void hide() = 0;
    // Drops a pending hide and hides at once, without a fade.
    virtual void hideNow() = 0;
};

class DictationOverlayController final : public QObject, public DictationIndicator {
public:
    static constexpr int panelSize = 96;
    static constexpr int flashMs = 1000;
    static constexpr int fadeMs = 350;

    explicit DictationOverlayController(QObject* parent = nullptr);
    ~DictationOverlayController() override;

    void setStyleProvider(StyleProvider provider) override { styleProvider_ = std::move(provider); }
    void show(IndicatorPhase phase) override;
    void setLevel(float level) override;
    void flash(IndicatorPhase phase) override;
    void hide() override;
    void hideNow() override;

    [[nodiscard]] DictationOverlayModel& model() { return model_; }
    // The panel once shown (for tests and screenshots).
    [[nodiscard]] QQuickView* panel() const { return panel_; }
    [[nodiscard]] bool hidePending() const { return hideTask_.isActive(); }

private:
    void placePanel();
    // True when a compositing manager runs on the panel's screen.
    [[nodiscard]] static bool compositorRuns();

    DictationOverlayModel model_;
    QPointer<QQuickView> panel_;
    QPointer<QPropertyAnimation> fade_;
    QTimer hideTask_;
    StyleProvider styleProvider_;
    bool translucent_ = false;
};

} // namespace lodra
