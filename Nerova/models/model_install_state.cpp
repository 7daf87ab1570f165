#include "Nerova/models/model_install_state.h"

#include <sstream>

namespace nerova {

std::string describe(const ModelInstallState& state)
{
    std::ostringstream out;
    switch (state.kind()) {
    case ModelInstallState::Kind::downloading:
        out << "downloading(" << state.progress() << ")";
        break;
    case ModelInstallState::Kind::installed: {
        const auto* model = state.installedModel();
        out << "installed(" << model->location.string() << ", " << model->sizeBytes << " bytes"
            << (model->isBundled ? ", bundled" : "") << ")";
        break;
    }
    case ModelInstallState::Kind::failed:
        out << "failed(" << describe(*state.failure()) << ")";
        break;
    case ModelInstallState::Kind::notInstalled:
        out << "notInstalled";
        break;
    case ModelInstallState::Kind::installing:
        out << "installing";
        break;
    }
    return out.str();
}

} // namespace nerova
