#include "Lodra/updates/feed_reading.h"

#include "Lodra/updates/release_notes.h"
#include "Lodra/updates/version_compare.h"

#include <QHostAddress>
#include <QLoggingCategory>

#include <algorithm>
#include <iterator>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

namespace lodra {

bool updateAddressAllowed(const QUrl& url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QStringLiteral("https"))
        return true;
    if (url.scheme() != QStringLiteral("http") || !allowLoopbackHttp)
        return false;
    const QString host = url.host();
    return host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
}

FeedReading readFeed(const QByteArray& feed, const FeedRules& rules)
{
    QString why;
    auto items = parseAppcast(feed, &why);
    if (!items)
        return {std::nullopt, UpdateError{UpdateError::Kind::feedMalformed, why}};
    // A skipped version is offered again only when the user asks. Only that
    // very version is passed by: a feed that announced a version it could
    // not deliver must not silence the genuine releases below it.
    std::vector<AppcastItem> candidates = std::move(*items);
    if (!rules.skippedVersion.isEmpty()) {
        const std::string skipped = rules.skippedVersion.toStdString();
        const auto passed = std::erase_if(candidates, [&](const AppcastItem& item) {
            return compareVersions(item.version.toStdString(), skipped) == 0;
        });
        if (passed > 0)
            qCInfo(lcUpdate) << "[update] version" << rules.skippedVersion << "was skipped";
    }
    // An item whose archive this updater would never fetch (any address but
    // HTTPS) is not offered: Install could only refuse it.
    const auto firstUnfetchable = std::stable_partition(candidates.begin(), candidates.end(), [&](const AppcastItem& item) {
        return updateAddressAllowed(item.enclosureUrl, rules.allowLoopbackHttp);
    });
    const std::vector<AppcastItem> unfetchable(std::make_move_iterator(firstUnfetchable),
                                               std::make_move_iterator(candidates.end()));
    candidates.erase(firstUnfetchable, candidates.end());
    auto best = newestApplicableUpdate(candidates, rules.currentVersion, rules.systemVersion);
    if (!best) {
        // Nothing newer to offer, though the feed announces a newer version:
        // the check ends in the reason that version cannot be had.
        if (const auto refused = newestApplicableUpdate(unfetchable, rules.currentVersion, rules.systemVersion))
            return {std::nullopt, UpdateError{UpdateError::Kind::insecureAddress,
                                              QStringLiteral("the archive of version %1 is not at an HTTPS address (%2)")
                                                  .arg(refused->version, refused->enclosureUrl.scheme().left(16))}};
        return {};
    }
    QString notes = releaseNotesText(best->releaseNotes);
    return {FeedOffer{std::move(*best), std::move(notes)}, std::nullopt};
}

} // namespace lodra
