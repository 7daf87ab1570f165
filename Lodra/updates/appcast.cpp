#include "Lodra/updates/appcast.h"

#include "Lodra/updates/version_compare.h"

#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFeed, "lodra.update.feed")

namespace lodra {
namespace {

const QString sparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

void readEnclosure(const QXmlStreamAttributes& attributes, AppcastItem& item)
{
    item.enclosureUrl = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    bool ok = false;
    const qint64 length = attributes.value(QStringLiteral("length")).toString().trimmed().toLongLong(&ok);
    item.enclosureLength = ok ? length : -1;
    item.edSignature = attributes.value(sparkleNs, QStringLiteral("edSignature")).toString().trimmed().toLatin1();
    item.os = attributes.value(sparkleNs, QStringLiteral("os")).toString().trimmed();
    // Older feeds put the versions on the enclosure; the item's own
    // elements win when both are there.
    if (item.version.isEmpty())
        item.version = attributes.value(sparkleNs, QStringLiteral("version")).toString().trimmed();
    if (item.shortVersion.isEmpty())
        item.shortVersion = attributes.value(sparkleNs, QStringLiteral("shortVersionString")).toString().trimmed();
}

void readItem(QXmlStreamReader& xml, AppcastItem& item)
{
    while (xml.readNextStartElement()) {
        const auto ns = xml.namespaceUri();
        const auto name = xml.name();
        if (ns.isEmpty() && name == QLatin1String("title")) {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (ns.isEmpty() && name == QLatin1String("description")) {
            item.releaseNotes = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (ns.isEmpty() && name == QLatin1String("enclosure")) {
            readEnclosure(xml.attributes(), item);
            xml.skipCurrentElement();
        } else if (ns == sparkleNs && name == QLatin1String("version")) {
            item.version = xml.readElementText().trimmed();
        } else if (ns == sparkleNs && name == QLatin1String("shortVersionString")) {
            item.shortVersion = xml.readElementText().trimmed();
        } else if (ns == sparkleNs && name == QLatin1String("minimumSystemVersion")) {
            item.minimumSystemVersion = xml.readElementText().trimmed();
        } else if (ns == sparkleNs && name == QLatin1String("releaseNotesLink")) {
            item.releaseNotesLink = QUrl(xml.readElementText().trimmed(), QUrl::StrictMode);
        } else if (ns == sparkleNs && name == QLatin1String("channel")) {
            item.channel = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Printable text and no markup: the short version is shown, and nothing
// that shows it may take it for anything but the characters it is.
bool isPrintableVersion(const QString& text)
{
    if (text.size() > maxFeedVersionLength)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint() && c != u'<' && c != u'>' && c != u'&' && c != u'"' && c != u'\'';
    });
}

} // namespace

bool isPlainVersion(const QString& version)
{
    if (version.isEmpty() || version.size() > maxFeedVersionLength || version.front() < u'0' || version.front() > u'9')
        return false;
    return std::all_of(version.begin(), version.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '.' || u == '+'
            || u == '-' || u == '_' || u == '~';
    });
}

std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& data, QString* error)
{
    QXmlStreamReader xml(data);
    std::vector<AppcastItem> items;
    bool sawRss = false;
    bool sawChannel = false;
    if (xml.readNextStartElement() && xml.name() == QLatin1String("rss")) {
        sawRss = true;
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("channel")) {
                xml.skipCurrentElement();
                continue;
            }
            sawChannel = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
                    AppcastItem item;
                    readItem(xml, item);
                    items.push_back(std::move(item));
                } else {
                    xml.skipCurrentElement();
                }
            }
        }
    }
    // Read to the end: trailing garbage makes the feed malformed too.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError() || !sawRss || !sawChannel) {
        if (error)
            *error = xml.hasError() ? QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString())
                                    : QStringLiteral("not an RSS feed with a channel");
        return std::nullopt;
    }
    return items;
}

std::optional<AppcastItem> newestApplicableUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion,
                                                  const QString& systemVersion)
{
    const std::string current = currentVersion.toStdString();
    const std::string system = systemVersion.toStdString();
    const bool systemKnown = !systemVersion.isEmpty() && systemVersion != QStringLiteral("unknown");
    const AppcastItem* best = nullptr;
    for (const AppcastItem& item : items) {
        if (item.version.isEmpty())
            continue;
        if (!isPlainVersion(item.version) || !isPrintableVersion(item.shortVersion)) {
            qCWarning(lcFeed).noquote() << QStringLiteral("[update] refused a feed item: its version (%1 characters) or short "
                                                          "version (%2) is not a plain version of at most %3 characters "
                                                          "(the short version: printable, without < > & \" ')")
                                               .arg(item.version.size())
                                               .arg(item.shortVersion.size())
                                               .arg(maxFeedVersionLength);
            continue;
        }
        if (!item.enclosureUrl.isValid() || item.enclosureUrl.isRelative()
            || item.enclosureLength <= 0 || item.edSignature.isEmpty() || !item.channel.isEmpty())
            continue;
        if (!item.os.isEmpty() && item.os.compare(QStringLiteral("linux"), Qt::CaseInsensitive) != 0)
            continue;
        if (systemKnown && !item.minimumSystemVersion.isEmpty()
            && compareVersions(system, item.minimumSystemVersion.toStdString()) < 0)
            continue;
        const std::string version = item.version.toStdString();
        if (compareVersions(version, current) <= 0)
            continue;
        if (!best || compareVersions(version, best->version.toStdString()) > 0)
            best = &item;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace lodra
