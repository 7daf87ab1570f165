#pragma once
// What the model library announces through its one event callback.
#include "Nerova/models/model_install_state.h"
#include "Nerova/models/speech_model_id.h"

#include <string>
#include <utility>

namespace nerova {

struct ModelLibraryEvent {
    enum class Kind { stateChanged, installed, downloadCancelled, uninstalled, failed };

    Kind kind = Kind::stateChanged;
    SpeechModelID id;
    // The new state; only for stateChanged.
    ModelInstallState state;
    // The failure; only for failed.
    ErrorInfo error;

    static ModelLibraryEvent stateChanged(SpeechModelID id, ModelInstallState state)
    {
        return {Kind::stateChanged, std::move(id), std::move(state), {}};
    }
    static ModelLibraryEvent installed(SpeechModelID id) { return {Kind::installed, std::move(id), {}, {}}; }
    static ModelLibraryEvent downloadCancelled(SpeechModelID id) { return {Kind::downloadCancelled, std::move(id), {}, {}}; }
    static ModelLibraryEvent uninstalled(SpeechModelID id) { return {Kind::uninstalled, std::move(id), {}, {}}; }
    static ModelLibraryEvent failed(SpeechModelID id, ErrorInfo error)
    {
        return {Kind::failed, std::move(id), {}, std::move(error)};
    }

    bool operator==(const ModelLibraryEvent&) const = default;
};

} // namespace nerova
