#pragma once
// One row of the models settings page: a catalog entry with its install state.
#include "Lodra/recognition/model_catalog.h"
#include "Nerova/models/model_install_state.h"

namespace lodra {

struct ModelRow {
    ModelCatalogEntry entry;
    nerova::ModelInstallState state;

    // Rows are told apart by the model id.
    [[nodiscard]] const std::string& id() const { return entry.id(); }
};

} // namespace lodra
