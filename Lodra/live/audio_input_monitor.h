#pragma once
// The list of audio input devices and the default one, with change reports.
// Main thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lodra {

struct AudioInputDevice {
    quint32 id = 0;     // the audio server's index of the source
    QString name;       // what the user reads: the source's description
    QString sourceName; // the server's name of the source, used to select it
    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

class AudioInputMonitor {
public:
    using ChangeHandler = std::function<void(const std::vector<AudioInputDevice>&, const std::optional<AudioInputDevice>&)>;
    virtual ~AudioInputMonitor() = default;

    [[nodiscard]] virtual std::vector<AudioInputDevice> devices() const = 0;
    [[nodiscard]] virtual std::optional<AudioInputDevice> defaultDevice() const = 0;
    // Called on the main thread after every refresh.
    virtual void setOnChange(ChangeHandler handler) = 0;
    // Re-reads the devices and the default, then reports them.
    virtual void refresh() = 0;
    // Installs listeners that refresh on every change.
    virtual void start() = 0;
    // Makes the source with this server name the default input, then
    // refreshes. A refused change is not reported: the refresh shows the
    // unchanged default.
    virtual void setDefaultSource(const QString& sourceName) = 0;
    // The devices cannot be listed at all (the part that lists them is
    // missing or damaged): an empty list then does not mean "no microphone".
    // Reported through the change handler like a change of the list.
    [[nodiscard]] virtual bool listUnavailable() const { return false; }
    // What is wrong with that part, as its arguments (nerova::moduleFaultArgs,
    // worded by the screens); empty when the list is available or it is not
    // known.
    [[nodiscard]] virtual QStringList unavailableFault() const { return {}; }
};

// Stands in until device monitoring exists: no devices, never reports.
class InertAudioInputMonitor final : public AudioInputMonitor {
public:
    [[nodiscard]] std::vector<AudioInputDevice> devices() const override { return {}; }
    [[nodiscard]] std::optional<AudioInputDevice> defaultDevice() const override { return std::nullopt; }
    void setOnChange(ChangeHandler) override {}
    void refresh() override {}
    void start() override {}
    void setDefaultSource(const QString&) override {}
};

} // namespace lodra
