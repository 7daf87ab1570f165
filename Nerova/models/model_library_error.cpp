#include "Nerova/models/model_library_error.h"

namespace nerova {

namespace {
const char* kindName(ModelLibraryError::Kind kind)
{
    switch (kind) {
    case ModelLibraryError::Kind::notInCatalog:
        return "notInCatalog";
    case ModelLibraryError::Kind::cannotUninstallBundledModel:
        return "cannotUninstallBundledModel";
    case ModelLibraryError::Kind::notInstalled:
        return "notInstalled";
    }
    return "unknown";
}
} // namespace

ModelLibraryError::ModelLibraryError(Kind kind, SpeechModelID id)
    : kind_(kind)
    , id_(std::move(id))
    , text_(std::string(kindName(kind)) + "(" + id_.rawValue + ")")
{
}

} // namespace nerova
