#pragma once
// The update feed: an RSS "appcast" whose items each describe one release,
// with the release's archive as the item's enclosure. Reads the fields the
// updater uses from the "sparkle" namespace
// (http://www.andymatuschak.org/xml-namespaces/sparkle). Any thread.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace lodra {

struct AppcastItem {
    QString title;
    // The build version the comparison uses ("sparkle:version", on the item
    // or on its enclosure) and the one people read ("shortVersionString").
    QString version;
    QString shortVersion;
    QString minimumSystemVersion;
    // The item's description (HTML or plain text) and a page of notes.
    QString releaseNotes;
    QUrl releaseNotesLink;
    QUrl enclosureUrl;
    qint64 enclosureLength = -1;
    // "sparkle:edSignature": the archive's Ed25519 signature, base64.
    QByteArray edSignature;
    // "sparkle:os" of the enclosure ("linux"); empty when not given.
    QString os;
    // "sparkle:channel": items of a named channel are not for everyone.
    QString channel;

    // The version shown to people: the short version, else the version.
    [[nodiscard]] QString displayVersionString() const { return shortVersion.isEmpty() ? version : shortVersion; }
};

// The most attributes one element of a feed may have, and the most
// namespace declarations in force at once: an appcast uses a handful, and
// the XML reader's time grows with the square of either.
inline constexpr int maxFeedAttributes = 64;
inline constexpr int maxFeedNamespaces = 64;

// The items of `xml` that give a version, in feed order, or nothing when
// the feed is not well-formed RSS, or is of a shape the XML reader cannot
// read in time linear in its length (more attributes or namespaces than
// above, a document type that declares entities or attributes); `error`
// then says why. Linear in the length of `xml` whatever its shape.
std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& xml, QString* error = nullptr);

// The longest version text a feed may give (a version, a short version).
inline constexpr qsizetype maxFeedVersionLength = 32;

// Whether `version` is a version as releases are numbered: a digit, then
// digits, letters and ". + - _ ~", at most maxFeedVersionLength in all.
bool isPlainVersion(const QString& version);

// The latest item this system may install that is newer than
// `currentVersion`: it has a plain version (isPlainVersion) and a short
// version, if any, of printable characters no longer than that, none of
// them one of markup's (< > & " '); an
// enclosure with an address, a positive length and a signature; no channel;
// no other operating system; and a minimum system version (if any) that
// `systemVersion` meets (an unknown system version meets all). Nothing when
// there is none. The versions are checked before anything else reads them:
// they are shown and may be stored.
std::optional<AppcastItem> newestApplicableUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion,
                                                  const QString& systemVersion);

} // namespace lodra
