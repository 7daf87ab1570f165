#include "Lodra/live/module_input_monitor.h"

#include "Lodra/core/app_module.h"
#include "Lodra/core/background.h"

#include "stamps/audio_inputs_stamp.h"

#include <QPointer>

#include <utility>

namespace lodra {

ModuleAudioInputMonitor::ModuleAudioInputMonitor(const char* file, QObject* parent)
    : QObject(parent)
    , file_(file)
{
}

ModuleAudioInputMonitor::~ModuleAudioInputMonitor() = default;

std::vector<AudioInputDevice> ModuleAudioInputMonitor::devices() const
{
    return monitor_ ? monitor_->devices() : std::vector<AudioInputDevice>{};
}

std::optional<AudioInputDevice> ModuleAudioInputMonitor::defaultDevice() const
{
    return monitor_ ? monitor_->defaultDevice() : std::nullopt;
}

void ModuleAudioInputMonitor::setOnChange(ChangeHandler handler)
{
    onChange_ = std::move(handler);
    if (monitor_)
        monitor_->setOnChange(onChange_);
}

void ModuleAudioInputMonitor::refresh()
{
    // Before the module is there, its monitor's start reads everything.
    if (monitor_)
        monitor_->refresh();
}

void ModuleAudioInputMonitor::start()
{
    if (std::exchange(started_, true))
        return;
    whenModulesMayLoad([self = QPointer<ModuleAudioInputMonitor>(this), file = file_] {
        runInBackground([self, file] {
            void* entry = appModuleEntry(file, audioInputsModuleEntry, LODRA_STAMP_AUDIO_INPUTS);
            backOnMain(self, [entry](ModuleAudioInputMonitor& monitor) {
                monitor.adopt(entry ? reinterpret_cast<decltype(&lodraNewAudioInputMonitor)>(entry)() : nullptr);
            });
        });
    });
}

QStringList ModuleAudioInputMonitor::unavailableFault() const
{
    return unavailable_ ? appModuleFaultArgs(file_) : QStringList{};
}

void ModuleAudioInputMonitor::setDefaultSource(const QString& sourceName)
{
    if (monitor_)
        monitor_->setDefaultSource(sourceName);
}

void ModuleAudioInputMonitor::adopt(AudioInputMonitor* monitor)
{
    if (!monitor) {
        unavailable_ = true;
        if (onChange_)
            onChange_({}, std::nullopt);
        return;
    }
    monitor_.reset(monitor);
    if (onChange_)
        monitor_->setOnChange(onChange_);
    monitor_->start();
}

} // namespace lodra
