#include "Lodra/settings/preferences.h"

#include "Lodra/core/setting_keys.h"
#include "Lodra/core/ui_texts.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcSettings) // core/settings.cpp

namespace lodra {

namespace keys = settingKeys;

namespace {

// Puts `value` in `field`; true when that changed it.
template <class T>
bool replace(T& field, T value)
{
    const bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

} // namespace

bool Preferences::isRetentionChoice(qint64 days)
{
    return std::ranges::find(retentionChoiceDays, days) != retentionChoiceDays.end();
}

double Preferences::clampSidebarWidth(double width)
{
    return std::clamp(width, 200.0, 360.0);
}

QVariantList Preferences::retentionChoices()
{
    QVariantList choices;
    for (qint64 days : retentionChoiceDays)
        choices.append(days);
    return choices;
}

Preferences::Preferences(std::shared_ptr<Settings> settings, UiTexts& texts, const QString& documentsDir,
                         ChooseFolder chooseFolder, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , texts_(texts)
    , chooseFolder_(std::move(chooseFolder))
{
    Q_ASSERT(settings_);
    const Settings& s = *settings_;
    const double storedWidth = s.get(keys::sidebarWidth);
    sidebarWidth_ = storedWidth > 0 ? clampSidebarWidth(storedWidth) : 236;
    // Settings that cannot be read say nothing of the user's language: the
    // system's is the best guess there is (no value read is English).
    if (s.refusedFolder())
        texts_.setLanguage(systemUiLanguage());
    else
        texts_.setLanguage(s.get(keys::language) == QStringLiteral("zh") ? UILanguage::zh : UILanguage::en);
    const QString storedOutput = s.get(keys::outputDir);
    outputDir_ = !storedOutput.isEmpty() ? storedOutput : QDir(documentsDir).filePath(QStringLiteral("Lodra"));
    smartPunct_ = true; // on at every start, whatever was saved
    diarization_ = s.get(keys::diarization);
    saveAudio_ = s.get(keys::saveAudio);
    showOnboarding_ = !s.get(keys::onboardingDone);
    dictationEnabled_ = s.get(keys::dictationEnabled);
    dictationHotkey_ = HotkeySpec::load(s);
    dictationDotStyle_ = loadDictationDotStyle(s);
    const qint64 retention = s.get(keys::dictationRetentionDays);
    dictationRetentionDays_ = isRetentionChoice(retention) ? retention : 7;

    connect(&texts_, &UiTexts::languageChanged, this, &Preferences::languageChanged);
}

void Preferences::setSidebarWidth(double width)
{
    const bool changed = replace(sidebarWidth_, clampSidebarWidth(width));
    settings_->set(keys::sidebarWidth, sidebarWidth_);
    if (changed)
        emit sidebarWidthChanged();
}

void Preferences::dragSidebarWidth(double width)
{
    if (replace(sidebarWidth_, clampSidebarWidth(width)))
        emit sidebarWidthChanged();
}

void Preferences::endSidebarDrag()
{
    setSidebarWidth(sidebarWidth_);
}

UILanguage Preferences::language() const
{
    return texts_.language();
}

void Preferences::setLanguage(UILanguage language)
{
    settings_->set(keys::language, rawValue(language));
    texts_.setLanguage(language);
}

QString Preferences::languageRaw() const
{
    return texts_.languageRaw();
}

void Preferences::setLanguageRaw(const QString& raw)
{
    if (auto language = uiLanguageFromRaw(raw))
        setLanguage(*language);
}

void Preferences::setOutputDir(const QString& path)
{
    const bool changed = replace(outputDir_, QDir::cleanPath(path));
    settings_->set(keys::outputDir, outputDir_);
    if (changed)
        emit outputDirChanged();
}

QString Preferences::outputDirDisplayPath() const
{
    // Only the home folder itself or a path inside it: "/home/ann2" is not
    // under "/home/ann".
    const QString home = QDir::homePath();
    if (outputDir_ == home || outputDir_.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + outputDir_.mid(home.size());
    return outputDir_;
}

void Preferences::chooseOutputDir()
{
    if (!chooseFolder_)
        return;
    chooseFolder_(outputDir_, [self = QPointer<Preferences>(this)](std::optional<QString> path) {
        if (self && path && !path->isEmpty())
            self->setOutputDir(*path);
    });
}

void Preferences::setSmartPunct(bool on)
{
    const bool changed = replace(smartPunct_, on);
    settings_->set(keys::smartPunct, on);
    if (changed)
        emit smartPunctChanged();
    emit smartPunctWritten();
}

void Preferences::setDiarization(bool on)
{
    const bool changed = replace(diarization_, on);
    settings_->set(keys::diarization, on);
    if (changed)
        emit diarizationChanged();
    emit diarizationWritten(on);
}

void Preferences::setSaveAudio(bool on)
{
    const bool changed = replace(saveAudio_, on);
    settings_->set(keys::saveAudio, on);
    if (changed)
        emit saveAudioChanged();
}

void Preferences::setShowOnboarding(bool on)
{
    if (replace(showOnboarding_, on))
        emit showOnboardingChanged();
}

void Preferences::finishOnboarding()
{
    setShowOnboarding(false);
    settings_->set(keys::onboardingDone, true);
    emit onboardingFinished();
}

void Preferences::setDictationEnabled(bool on)
{
    const bool changed = replace(dictationEnabled_, on);
    settings_->set(keys::dictationEnabled, on);
    if (changed)
        emit dictationEnabledChanged();
    emit dictationEnabledWritten();
}

void Preferences::setDictationHotkey(const HotkeySpec& hotkey)
{
    const bool changed = replace(dictationHotkey_, hotkey);
    dictationHotkey_.save(*settings_);
    if (changed)
        emit dictationHotkeyChanged();
    emit dictationHotkeyWritten();
}

QVariantMap Preferences::dictationHotkeyValue() const
{
    return {{QStringLiteral("keyCode"), dictationHotkey_.keyCode},
            {QStringLiteral("modifiersRaw"), QVariant::fromValue<qulonglong>(dictationHotkey_.modifiersRaw)},
            {QStringLiteral("isModifierOnly"), dictationHotkey_.isModifierOnly}};
}

void Preferences::setDictationDotStyle(DictationDotStyle style)
{
    const bool changed = replace(dictationDotStyle_, style);
    settings_->set(keys::dictationDotStyle, rawValue(style));
    if (changed)
        emit dictationDotStyleChanged();
}

void Preferences::setDictationDotStyleRaw(const QString& raw)
{
    setDictationDotStyle(raw == QStringLiteral("pulse") ? DictationDotStyle::pulse : DictationDotStyle::classic);
}

void Preferences::setDictationRetentionDays(qint64 days)
{
    if (!isRetentionChoice(days)) {
        qCWarning(lcSettings) << "[settings] ignoring a dictation retention of" << days << "days";
        return;
    }
    const bool changed = replace(dictationRetentionDays_, days);
    settings_->set(keys::dictationRetentionDays, days);
    if (changed)
        emit dictationRetentionDaysChanged();
    emit dictationRetentionDaysWritten();
}

} // namespace lodra
