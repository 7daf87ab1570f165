#include "Lodra/updates/application_updates.h"

#include "Lodra/core/app_info.h"
#include "Lodra/updates/feed_update_controller.h"

#include <QSysInfo>

namespace lodra {

std::unique_ptr<UpdateController> makeApplicationUpdateController(const std::optional<QString>& feedOverride,
                                                                  std::shared_ptr<Settings> settings)
{
    UpdaterOptions options;
    options.feedUrl = QUrl(QStringLiteral(LODRA_UPDATE_FEED_URL), QUrl::StrictMode);
    options.publicKeyBase64 = QByteArrayLiteral(LODRA_UPDATE_PUBLIC_KEY);
    options.currentVersion = appVersion();
    options.systemVersion = QSysInfo::productVersion();
    options.installRoot = installedPackageRoot();
    options.settings = std::move(settings);
    return std::make_unique<FeedUpdateController>(std::move(options), feedOverride);
}

} // namespace lodra
