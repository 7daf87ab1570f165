#include "Lodra/core/sound_settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace lodra {

std::optional<SettingsCommand> soundSettingsCommand(const QString& currentDesktop,
    const std::function<QString(const QString&)>& findExecutable)
{
    struct Candidate {
        const char* desktop; // nullptr: any desktop
        const char* program;
        QStringList arguments;
    };
    const Candidate candidates[] = {
        {"GNOME", "gnome-control-center", {QStringLiteral("sound")}},
        {"Unity", "gnome-control-center", {QStringLiteral("sound")}},
        {"KDE", "systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"XFCE", "pavucontrol", {QStringLiteral("--tab=4")}},
        {"MATE", "mate-volume-control", {QStringLiteral("--page=input")}},
        {nullptr, "pavucontrol", {QStringLiteral("--tab=4")}},
    };
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const auto& c : candidates) {
        if (c.desktop && !desktops.contains(QLatin1String(c.desktop), Qt::CaseInsensitive))
            continue;
        const QString path = findExecutable(QLatin1String(c.program));
        if (!path.isEmpty())
            return SettingsCommand{path, c.arguments};
    }
    return std::nullopt;
}

bool openDesktopSoundSettings()
{
    const auto command = soundSettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString& name) { return QStandardPaths::findExecutable(name); });
    if (!command)
        return false;
    return QProcess::startDetached(command->program, command->arguments);
}

} // namespace lodra
