#pragma once
// The model library's refusals of an uninstall. Each carries the model id (also
// its one argument) and no message of its own: the application words the
// refusal.
#include "Nerova/core/error.h"
#include "Nerova/models/speech_model_id.h"

#include <exception>
#include <string>
#include <utility>

namespace nerova {

class ModelLibraryError : public Error {
public:
    enum class Kind { notInCatalog, cannotUninstallBundledModel, notInstalled };

    static ModelLibraryError notInCatalog(SpeechModelID id) { return {Kind::notInCatalog, std::move(id)}; }
    static ModelLibraryError cannotUninstallBundledModel(SpeechModelID id)
    {
        return {Kind::cannotUninstallBundledModel, std::move(id)};
    }
    static ModelLibraryError notInstalled(SpeechModelID id) { return {Kind::notInstalled, std::move(id)}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const SpeechModelID& id() const noexcept { return id_; }

    bool operator==(const ModelLibraryError& other) const { return kind_ == other.kind_ && id_ == other.id_; }

private:
    ModelLibraryError(Kind kind, SpeechModelID id);
    Kind kind_;
    SpeechModelID id_;
};

} // namespace nerova
