#pragma once
// The audio input devices of the PulseAudio server (PipeWire's pulse server
// too): its sources that are microphones, not the monitors of its sinks, and
// its default source, kept current through the server's change events.
//
// Main thread only: the client library runs on Qt's event loop, so every
// refresh and every change report happens on the main thread. Refreshing is
// asynchronous: refresh() asks the server, and the answer arrives as an
// onChange call from the event loop.
//
// When the server goes away, the list empties (reported once) and the
// monitor tries to connect again every second until the server is back.
//
// It lives in the input devices' module (liblodra-audio-inputs.so), which
// the program opens through ModuleAudioInputMonitor (module_input_monitor.h).
#include "Lodra/live/audio_input_monitor.h"

#include <pulse/subscribe.h>

#include <QObject>
#include <QTimer>

#include <memory>

struct pa_context;
struct pa_source_info;
struct pa_server_info;

namespace lodra {

class PulseQtMainloop;

class PulseAudioInputMonitor final : public QObject, public AudioInputMonitor {
public:
    // `server`: a server address; empty: the default server.
    explicit PulseAudioInputMonitor(QString server = {}, QObject* parent = nullptr);
    ~PulseAudioInputMonitor() override;

    [[nodiscard]] std::vector<AudioInputDevice> devices() const override { return devices_; }
    [[nodiscard]] std::optional<AudioInputDevice> defaultDevice() const override { return defaultDevice_; }
    void setOnChange(ChangeHandler handler) override { onChange_ = std::move(handler); }
    // Before start(), or while the server is away: nothing (start() and each
    // reconnection read everything anyway).
    void refresh() override;
    // Connects to the server; lists and reports once connected.
    void start() override;
    void setDefaultSource(const QString& sourceName) override;

    // True while connected to the server.
    [[nodiscard]] bool connected() const { return ready_; }

private:
    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void onDefaultSet(pa_context* context, int success, void* self);

    void connectToServer();
    void dropContext();
    void serverLost();
    void roundPartDone();
    void publish(std::vector<AudioInputDevice> devices, const QString& defaultName);

    QString server_;
    std::unique_ptr<PulseQtMainloop> loop_;
    pa_context* context_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
    QTimer reconnect_;

    // The refresh under way: two answers (server info, source list) make a
    // round; a refresh asked for meanwhile runs when the round ends.
    bool roundInFlight_ = false;
    bool refreshAgain_ = false;
    int roundPending_ = 0;
    std::vector<AudioInputDevice> roundDevices_;
    QString roundDefaultName_;

    std::vector<AudioInputDevice> devices_;
    std::optional<AudioInputDevice> defaultDevice_;
    ChangeHandler onChange_;
};

} // namespace lodra
