#include "Lodra/core/app_info.h"

namespace lodra {

QString appVersion()
{
    return QStringLiteral(LODRA_VERSION);
}

} // namespace lodra
