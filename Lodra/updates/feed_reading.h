#pragma once
// A fetched update feed read into what the update window offers: the feed
// parsed, the newest release this updater may install picked, and its
// release notes rewritten into the text the window shows. The updater runs
// it on a worker and hands the finished offer to the window's thread, so
// that no feed and no notes hold the window, whatever their shape. Any
// thread; linear in the feed's length.
#include "Lodra/updates/appcast.h"
#include "Lodra/updates/updater.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace lodra {

// Whether the updater fetches from `url`: HTTPS, or plain HTTP to a
// loopback host when `allowLoopbackHttp` (the tests' servers).
bool updateAddressAllowed(const QUrl& url, bool allowLoopbackHttp);

struct FeedRules {
    QString currentVersion;
    // Compared with an item's minimum system version; empty: any.
    QString systemVersion;
    // A version the user skipped: passed by (that very version only).
    // Empty: none (a check the user started offers it again).
    QString skippedVersion;
    bool allowLoopbackHttp = false;
};

struct FeedOffer {
    AppcastItem item;
    // The item's release notes as the window shows them (releaseNotesText).
    QString notes;
};

// What a feed says, by its outcome: an update to offer; nothing newer (both
// empty); or why the check ends (a malformed feed, or a newer version whose
// archive is not at an address the updater fetches from).
struct FeedReading {
    std::optional<FeedOffer> offer;
    std::optional<UpdateError> error;
};

FeedReading readFeed(const QByteArray& feed, const FeedRules& rules);

} // namespace lodra
