#pragma once
// The program's input devices: the PulseAudio monitor of the input devices'
// module (liblodra-audio-inputs.so, inputs_module/), opened on a worker when
// the monitor is started, so that PulseAudio and the libraries it brings are
// not loaded with the window. Until the module is there it lists nothing
// (nothing can be chosen either) and keeps the change handler for it; a
// module that is missing, damaged or cannot be opened (logged) leaves it
// empty and the list unavailable, reported once to that handler. Main thread.
#include "Lodra/live/audio_input_monitor.h"

#include <QObject>

#include <memory>

namespace lodra {

inline constexpr const char* audioInputsModuleFile = "liblodra-audio-inputs.so";
inline constexpr const char* audioInputsModuleEntry = "lodraNewAudioInputMonitor";

class ModuleAudioInputMonitor final : public QObject, public AudioInputMonitor {
public:
    // `file`: the module to open (tests name one that is not there).
    explicit ModuleAudioInputMonitor(const char* file = audioInputsModuleFile, QObject* parent = nullptr);
    ~ModuleAudioInputMonitor() override;

    [[nodiscard]] std::vector<AudioInputDevice> devices() const override;
    [[nodiscard]] std::optional<AudioInputDevice> defaultDevice() const override;
    void setOnChange(ChangeHandler handler) override;
    void refresh() override;
    // Opens the module on a worker (once modules may load: app_module.h),
    // then starts its monitor here.
    void start() override;
    void setDefaultSource(const QString& sourceName) override;
    [[nodiscard]] bool listUnavailable() const override { return unavailable_; }
    [[nodiscard]] QStringList unavailableFault() const override;

    // The module's monitor is running.
    [[nodiscard]] bool loaded() const { return monitor_ != nullptr; }

private:
    void adopt(AudioInputMonitor* monitor);

    const char* file_;
    std::unique_ptr<AudioInputMonitor> monitor_;
    ChangeHandler onChange_;
    bool started_ = false;
    bool unavailable_ = false;
};

} // namespace lodra

// The module's entry (audioInputsModuleEntry): a new monitor, owned by the
// caller (main thread). The module defines it and the program calls it as
// declared here, so that a change to it changes the module's stamp.
extern "C" Q_DECL_EXPORT lodra::AudioInputMonitor* lodraNewAudioInputMonitor();
