#include "Nerova/models/model_library_error.h"

namespace nerova {

namespace {
ErrorReason reasonOf(ModelLibraryError::Kind kind)
{
    switch (kind) {
    case ModelLibraryError::Kind::notInCatalog: return ErrorReason::modelNotInCatalog;
    case ModelLibraryError::Kind::cannotUninstallBundledModel: return ErrorReason::modelIsBundled;
    case ModelLibraryError::Kind::notInstalled: return ErrorReason::modelNotInstalled;
    }
    return ErrorReason::unknown;
}
} // namespace

ModelLibraryError::ModelLibraryError(Kind kind, SpeechModelID id)
    : Error(reasonOf(kind), {}, {id.rawValue})
    , kind_(kind)
    , id_(std::move(id))
{
}

} // namespace nerova
