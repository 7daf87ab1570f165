#pragma once
// The desktop's sound settings, where the input device and its volume are
// chosen: opened through Feedback after a refused or missing microphone.
// Where no settings tool is known, nothing happens.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lodra {

struct SettingsCommand {
    QString program; // an absolute path found on PATH
    QStringList arguments;
    friend bool operator==(const SettingsCommand&, const SettingsCommand&) = default;
};

// The command for the desktop named by XDG_CURRENT_DESKTOP (a ':'-separated
// list), given a lookup of programs on PATH (empty when missing): GNOME's
// control centre, KDE's system settings, otherwise a stand-alone PulseAudio
// mixer when one is installed.
std::optional<SettingsCommand> soundSettingsCommand(const QString& currentDesktop,
    const std::function<QString(const QString&)>& findExecutable);

// Starts that command for this desktop, detached; returns whether one was
// started.
bool openDesktopSoundSettings();

} // namespace lodra
