#pragma once
// The microphones the live screen offers: the audio server's input devices
// and its default one, kept up to date by the input monitor, and the source
// menu's choice. Main thread.
#include "Lodra/core/feedback.h"
#include "Lodra/live/audio_input_monitor.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace lodra {

class AudioInputs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // Each device as {id, name}; kept, not rebuilt per read.
    Q_PROPERTY(QVariantList inputDevices READ inputDevicesValue NOTIFY inputDevicesChanged)
    // The default input as {id, name}, or undefined.
    Q_PROPERTY(QVariant defaultInput READ defaultInputValue NOTIFY defaultInputChanged)
    // The devices cannot be listed (the part of the program that lists them
    // is missing or damaged): the empty list says nothing about microphones.
    Q_PROPERTY(bool listUnavailable READ listUnavailable NOTIFY listUnavailableChanged)
    // Then what is wrong with that part (nerova::moduleFaultArgs, for
    // Texts.strings.srcUnavailableHint); else empty.
    Q_PROPERTY(QStringList unavailableFault READ unavailableFault NOTIFY listUnavailableChanged)

public:
    // Reads the devices and starts listening for changes. `feedback` opens
    // the sound settings when there is no microphone to ask for.
    AudioInputs(std::unique_ptr<AudioInputMonitor> monitor, Feedback& feedback, QObject* parent = nullptr);

    [[nodiscard]] AudioInputMonitor& monitor() { return *monitor_; }
    [[nodiscard]] const std::vector<AudioInputDevice>& devices() const { return devices_; }
    // One of the listed devices, or none: a hidden or virtual default is not
    // offered as a microphone.
    [[nodiscard]] const std::optional<AudioInputDevice>& defaultInput() const { return default_; }
    [[nodiscard]] const QVariantList& inputDevicesValue() const { return devicesValue_; }
    [[nodiscard]] const QVariant& defaultInputValue() const { return defaultValue_; }
    [[nodiscard]] bool listUnavailable() const { return listUnavailable_; }
    [[nodiscard]] QStringList unavailableFault() const
    {
        return listUnavailable_ ? monitor_->unavailableFault() : QStringList{};
    }

    // The source menu's choice: makes the device the system's default input
    // and reads the devices again. A refused change is not reported (the
    // unchanged default shows); an unknown id only reads them again.
    Q_INVOKABLE void select(quint32 id);
    // Asks the audio server for its microphones again; without one, opens
    // the desktop's sound settings.
    Q_INVOKABLE void requestMicrophone();

signals:
    void inputDevicesChanged();
    void defaultInputChanged();
    void listUnavailableChanged();

private:
    void update(const std::vector<AudioInputDevice>& devices, const std::optional<AudioInputDevice>& device);

    std::unique_ptr<AudioInputMonitor> monitor_;
    Feedback& feedback_;
    std::vector<AudioInputDevice> devices_;
    std::optional<AudioInputDevice> default_;
    QVariantList devicesValue_;
    QVariant defaultValue_;
    bool listUnavailable_ = false;
};

} // namespace lodra
