#pragma once
// The user's settings: read once when made, each checked in one place and
// saved after every write, also of an equal value; a change signal only when
// the value changed. Writes whose consequences belong to other parts of the
// application (a model to fetch, the hotkey listener, old dictations to
// prune) say so with a "…Written" signal after the save, on every write; the
// application connects them. Main thread.
#include "Lodra/core/settings.h"
#include "Lodra/core/ui_language.h"
#include "Lodra/dictation/hotkey_spec.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace lodra {

class UiTexts;

class Preferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY sidebarWidthChanged)
    // "zh" or "en"; other text is ignored. Screens read the language from Texts.
    Q_PROPERTY(QString language READ languageRaw WRITE setLanguageRaw NOTIFY languageChanged)
    Q_PROPERTY(QString outputDir READ outputDir WRITE setOutputDir NOTIFY outputDirChanged)
    Q_PROPERTY(QString outputDirDisplayPath READ outputDirDisplayPath NOTIFY outputDirChanged)
    Q_PROPERTY(bool smartPunct READ smartPunct WRITE setSmartPunct NOTIFY smartPunctChanged)
    Q_PROPERTY(bool diarization READ diarization WRITE setDiarization NOTIFY diarizationChanged)
    Q_PROPERTY(bool saveAudio READ saveAudio WRITE setSaveAudio NOTIFY saveAudioChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(bool dictationEnabled READ dictationEnabled WRITE setDictationEnabled NOTIFY dictationEnabledChanged)
    Q_PROPERTY(QVariantMap dictationHotkey READ dictationHotkeyValue NOTIFY dictationHotkeyChanged)
    // "classic" or "pulse".
    Q_PROPERTY(QString dictationDotStyle READ dictationDotStyleRaw WRITE setDictationDotStyleRaw NOTIFY dictationDotStyleChanged)
    Q_PROPERTY(qint64 dictationRetentionDays READ dictationRetentionDays WRITE setDictationRetentionDays NOTIFY dictationRetentionDaysChanged)
    // The periods dictations may be kept for, in days (the card's choices).
    Q_PROPERTY(QVariantList retentionChoices READ retentionChoices CONSTANT)

public:
    // Opens the folder chooser at `start`; the answer is the chosen folder,
    // or nothing when the user cancelled.
    using ChooseFolder = std::function<void(const QString& start, std::function<void(std::optional<QString>)> answer)>;

    static constexpr std::array<qint64, 3> retentionChoiceDays{7, 30, 90};
    [[nodiscard]] static bool isRetentionChoice(qint64 days);
    // 200…360.
    [[nodiscard]] static double clampSidebarWidth(double width);

    // Reads every setting; `texts` takes the stored language. The default
    // output folder is "Lodra" in `documentsDir` (not created here). Without
    // `chooseFolder`, chooseOutputDir does nothing.
    Preferences(std::shared_ptr<Settings> settings, UiTexts& texts, const QString& documentsDir,
                ChooseFolder chooseFolder = {}, QObject* parent = nullptr);

    [[nodiscard]] double sidebarWidth() const { return sidebarWidth_; }
    // Clamps, then saves.
    Q_INVOKABLE void setSidebarWidth(double width);
    // While the divider is dragged: the width follows the pointer (clamped)
    // without a write; the release saves it once.
    Q_INVOKABLE void dragSidebarWidth(double width);
    Q_INVOKABLE void endSidebarDrag();

    [[nodiscard]] UILanguage language() const;
    // Saves the language, then switches the interface texts.
    void setLanguage(UILanguage language);
    [[nodiscard]] QString languageRaw() const;
    void setLanguageRaw(const QString& raw);

    [[nodiscard]] QString outputDir() const { return outputDir_; }
    void setOutputDir(const QString& path);
    // The output folder with the home folder written as "~".
    [[nodiscard]] QString outputDirDisplayPath() const;
    // Opens the folder chooser; a confirmed folder becomes the output folder.
    Q_INVOKABLE void chooseOutputDir();

    [[nodiscard]] bool smartPunct() const { return smartPunct_; }
    void setSmartPunct(bool on);
    [[nodiscard]] bool diarization() const { return diarization_; }
    void setDiarization(bool on);
    [[nodiscard]] bool saveAudio() const { return saveAudio_; }
    void setSaveAudio(bool on);

    [[nodiscard]] bool showOnboarding() const { return showOnboarding_; }
    // Hides or shows the onboarding; saves nothing.
    void setShowOnboarding(bool on);
    // Hides the onboarding for good.
    Q_INVOKABLE void finishOnboarding();

    [[nodiscard]] bool dictationEnabled() const { return dictationEnabled_; }
    void setDictationEnabled(bool on);
    [[nodiscard]] const HotkeySpec& dictationHotkey() const { return dictationHotkey_; }
    void setDictationHotkey(const HotkeySpec& hotkey);
    [[nodiscard]] QVariantMap dictationHotkeyValue() const;
    [[nodiscard]] DictationDotStyle dictationDotStyle() const { return dictationDotStyle_; }
    void setDictationDotStyle(DictationDotStyle style);
    [[nodiscard]] QString dictationDotStyleRaw() const { return rawValue(dictationDotStyle_); }
    // "pulse" is pulse; anything else is classic.
    void setDictationDotStyleRaw(const QString& raw);
    [[nodiscard]] qint64 dictationRetentionDays() const { return dictationRetentionDays_; }
    // A period outside the choices is ignored: it would prune at once with a
    // period the user never chose.
    void setDictationRetentionDays(qint64 days);
    [[nodiscard]] static QVariantList retentionChoices();

signals:
    void sidebarWidthChanged();
    void languageChanged();
    void outputDirChanged();
    void smartPunctChanged();
    void diarizationChanged();
    void saveAudioChanged();
    void showOnboardingChanged();
    void dictationEnabledChanged();
    void dictationHotkeyChanged();
    void dictationDotStyleChanged();
    void dictationRetentionDaysChanged();

    // After every write (also of an equal value), once it is saved.
    void smartPunctWritten();
    void diarizationWritten(bool on);
    void dictationEnabledWritten();
    void dictationHotkeyWritten();
    void dictationRetentionDaysWritten();
    void onboardingFinished();

private:
    std::shared_ptr<Settings> settings_;
    UiTexts& texts_;
    ChooseFolder chooseFolder_;
    double sidebarWidth_ = 236;
    QString outputDir_;
    bool smartPunct_ = true;
    bool diarization_ = true;
    bool saveAudio_ = true;
    bool showOnboarding_ = true;
    bool dictationEnabled_ = true;
    HotkeySpec dictationHotkey_;
    DictationDotStyle dictationDotStyle_ = DictationDotStyle::classic;
    qint64 dictationRetentionDays_ = 7;
};

} // namespace lodra
