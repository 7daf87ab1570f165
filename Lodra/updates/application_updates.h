#pragma once
// The update controller the program runs with: the feed address and public
// key this build was configured with (the CMake cache options
// LODRA_UPDATE_FEED_URL and LODRA_UPDATE_PUBLIC_KEY; a source build has
// neither, and then checks nothing on its own and fails a check the user
// starts), the installed package folder it runs from, and the settings that
// keep a skipped version and the time of the last check. Main thread.
#include "Lodra/core/settings.h"
#include "Lodra/updates/update_controller.h"

#include <QString>

#include <memory>
#include <optional>

namespace lodra {

std::unique_ptr<UpdateController> makeApplicationUpdateController(const std::optional<QString>& feedOverride,
                                                                  std::shared_ptr<Settings> settings);

} // namespace lodra
