#include "Lodra/live/audio_inputs.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace lodra {
namespace {

QVariant deviceValue(const AudioInputDevice& device)
{
    return QVariantMap{{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}};
}

} // namespace

AudioInputs::AudioInputs(std::unique_ptr<AudioInputMonitor> monitor, Feedback& feedback, QObject* parent)
    : QObject(parent)
    , monitor_(std::move(monitor))
    , feedback_(feedback)
{
    monitor_->refresh();
    monitor_->start();
    update(monitor_->devices(), monitor_->defaultDevice());
    monitor_->setOnChange([self = QPointer<AudioInputs>(this)](const std::vector<AudioInputDevice>& devices,
                                                               const std::optional<AudioInputDevice>& device) {
        if (self)
            self->update(devices, device);
    });
}

void AudioInputs::update(const std::vector<AudioInputDevice>& devices, const std::optional<AudioInputDevice>& device)
{
    std::optional<AudioInputDevice> listed;
    if (device && std::find(devices.begin(), devices.end(), *device) != devices.end())
        listed = device;
    if (devices != devices_) {
        devices_ = devices;
        QVariantList values;
        for (const auto& d : devices_)
            values.append(deviceValue(d));
        devicesValue_ = std::move(values);
        emit inputDevicesChanged();
    }
    if (listed != default_) {
        default_ = std::move(listed);
        defaultValue_ = default_ ? deviceValue(*default_) : QVariant();
        emit defaultInputChanged();
    }
    if (const bool unavailable = monitor_->listUnavailable(); unavailable != listUnavailable_) {
        listUnavailable_ = unavailable;
        emit listUnavailableChanged();
    }
}

void AudioInputs::select(quint32 id)
{
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [id](const AudioInputDevice& device) { return device.id == id; });
    if (it == devices_.end()) {
        monitor_->refresh();
        return;
    }
    monitor_->setDefaultSource(it->sourceName); // refreshes as well
}

void AudioInputs::requestMicrophone()
{
    // Nothing here asks for a permission: the audio server either offers a
    // microphone or it does not. Ask it again, and where it has none, open
    // the desktop's sound settings so one can be plugged in or switched on.
    monitor_->refresh();
    if (devices_.empty())
        feedback_.openSoundSettings();
}

} // namespace lodra
