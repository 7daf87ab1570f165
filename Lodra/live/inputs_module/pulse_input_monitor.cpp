#include "Lodra/live/inputs_module/pulse_input_monitor.h"

#include "Lodra/live/inputs_module/pulse_qt_mainloop.h"
#include "Lodra/live/module_input_monitor.h"
#include "Nerova/core/module_stamp.h"

#include "stamps/audio_inputs_stamp.h"

#include <pulse/pulseaudio.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInputs, "lodra.live.inputs")

namespace lodra {

namespace {
constexpr int reconnectIntervalMs = 1000;

// The operation's answer comes through its callback; the handle itself is
// not needed. False when the request could not be sent.
bool sent(pa_operation* operation)
{
    if (!operation)
        return false;
    pa_operation_unref(operation);
    return true;
}
} // namespace

PulseAudioInputMonitor::PulseAudioInputMonitor(QString server, QObject* parent)
    : QObject(parent)
    , server_(std::move(server))
    , loop_(std::make_unique<PulseQtMainloop>())
{
    reconnect_.setSingleShot(true);
    reconnect_.setInterval(reconnectIntervalMs);
    connect(&reconnect_, &QTimer::timeout, this, &PulseAudioInputMonitor::connectToServer);
}

PulseAudioInputMonitor::~PulseAudioInputMonitor()
{
    dropContext(); // before the loop it runs on
}

void PulseAudioInputMonitor::start()
{
    if (started_)
        return;
    started_ = true;
    connectToServer();
}

void PulseAudioInputMonitor::connectToServer()
{
    dropContext();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Lodra");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "lodra");
    context_ = pa_context_new_with_proplist(loop_->api(), "Lodra", props);
    pa_proplist_free(props);
    if (!context_) {
        reconnect_.start();
        return;
    }
    pa_context_set_state_callback(context_, &PulseAudioInputMonitor::onContextState, this);
    pa_context_set_subscribe_callback(context_, &PulseAudioInputMonitor::onSubscription, this);
    const QByteArray server = server_.toUtf8();
    if (pa_context_connect(context_, server_.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr)
        < 0) {
        dropContext();
        serverLost();
    }
}

void PulseAudioInputMonitor::dropContext()
{
    ready_ = false;
    roundInFlight_ = false;
    refreshAgain_ = false;
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_); // cancels the operations under way: their callbacks never come
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseAudioInputMonitor::serverLost()
{
    if (!devices_.empty() || defaultDevice_)
        publish({}, {});
    if (started_)
        reconnect_.start();
}

void PulseAudioInputMonitor::onContextState(pa_context* context, void* self)
{
    auto* monitor = static_cast<PulseAudioInputMonitor*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        monitor->ready_ = true;
        sent(pa_context_subscribe(
            context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr));
        monitor->refresh();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        qCDebug(lcInputs) << "audio server connection ended:" << pa_strerror(pa_context_errno(context));
        monitor->ready_ = false;
        // Not inside the context's own callback: release it from the loop.
        QTimer::singleShot(0, monitor, [monitor, context] {
            if (monitor->context_ == context) {
                monitor->dropContext();
                monitor->serverLost();
            }
        });
        break;
    default:
        break;
    }
}

void PulseAudioInputMonitor::onSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self)
{
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<PulseAudioInputMonitor*>(self)->refresh();
}

void PulseAudioInputMonitor::refresh()
{
    if (!ready_)
        return;
    if (roundInFlight_) {
        refreshAgain_ = true; // the round under way may have missed this change
        return;
    }
    roundInFlight_ = true;
    refreshAgain_ = false;
    roundPending_ = 2;
    roundDevices_.clear();
    roundDefaultName_.clear();
    if (!sent(pa_context_get_server_info(context_, &PulseAudioInputMonitor::onServerInfo, this)))
        roundPartDone();
    if (!sent(pa_context_get_source_info_list(context_, &PulseAudioInputMonitor::onSourceInfo, this)))
        roundPartDone();
}

void PulseAudioInputMonitor::onServerInfo(pa_context*, const pa_server_info* info, void* self)
{
    auto* monitor = static_cast<PulseAudioInputMonitor*>(self);
    if (info && info->default_source_name)
        monitor->roundDefaultName_ = QString::fromUtf8(info->default_source_name);
    monitor->roundPartDone();
}

void PulseAudioInputMonitor::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* monitor = static_cast<PulseAudioInputMonitor*>(self);
    if (eol != 0) { // the end of the list (eol > 0), or a failed read (eol < 0): what arrived stands
        monitor->roundPartDone();
        return;
    }
    if (!info || info->monitor_of_sink != PA_INVALID_INDEX || !info->name)
        return; // the monitor of an output records what is played, not a microphone
    AudioInputDevice device;
    device.id = info->index;
    device.sourceName = QString::fromUtf8(info->name);
    device.name = info->description && *info->description ? QString::fromUtf8(info->description) : device.sourceName;
    monitor->roundDevices_.push_back(std::move(device));
}

void PulseAudioInputMonitor::roundPartDone()
{
    if (--roundPending_ > 0)
        return;
    roundInFlight_ = false;
    publish(std::move(roundDevices_), roundDefaultName_);
    roundDevices_.clear();
    if (refreshAgain_)
        refresh();
}

void PulseAudioInputMonitor::publish(std::vector<AudioInputDevice> devices, const QString& defaultName)
{
    devices_ = std::move(devices);
    defaultDevice_.reset();
    for (const auto& device : devices_) {
        if (!defaultName.isEmpty() && device.sourceName == defaultName) {
            defaultDevice_ = device;
            break;
        }
    }
    if (onChange_)
        onChange_(devices_, defaultDevice_);
}

void PulseAudioInputMonitor::setDefaultSource(const QString& sourceName)
{
    if (!ready_)
        return;
    const QByteArray name = sourceName.toUtf8();
    sent(pa_context_set_default_source(context_, name.constData(), &PulseAudioInputMonitor::onDefaultSet, this));
}

void PulseAudioInputMonitor::onDefaultSet(pa_context*, int success, void* self)
{
    if (!success)
        qCDebug(lcInputs) << "the audio server kept its default source";
    static_cast<PulseAudioInputMonitor*>(self)->refresh();
}

} // namespace lodra

// The interface this module was built against, which the program checks
// before it opens the module.
NEROVA_MODULE_INTERFACE(LODRA_STAMP_AUDIO_INPUTS);

// The module's entry (module_input_monitor.h): a new monitor, owned by the
// caller (main thread).
extern "C" Q_DECL_EXPORT lodra::AudioInputMonitor* lodraNewAudioInputMonitor()
{
    return new lodra::PulseAudioInputMonitor();
}
