#include "Lodra/updates/appcast.h"

#include "Lodra/updates/version_compare.h"

#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>
#include <vector>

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

// The text of the element the reader stands at, with that of every element
// inside it, to its end tag; comments and processing instructions pass.
// One loop however deep the elements nest: the reader's own
// readElementText(IncludeChildElements) calls itself for each element
// inside, so deep nesting ran it out of stack.
QString readAllText(QXmlStreamReader& xml)
{
    QString text;
    for (qsizetype depth = 1; depth > 0;) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: text += xml.text(); break;
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument: return text;
        default: break;
        }
    }
    return text;
}

void readItem(QXmlStreamReader& xml, AppcastItem& item)
{
    while (xml.readNextStartElement()) {
        const auto ns = xml.namespaceUri();
        const auto name = xml.name();
        if (ns.isEmpty() && name == QLatin1String("title")) {
            item.title = readAllText(xml).trimmed();
        } else if (ns.isEmpty() && name == QLatin1String("description")) {
            item.releaseNotes = readAllText(xml).trimmed();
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

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where `needle` starts in `xml` at or after `from`; -1 when nowhere.
qsizetype find(QByteArrayView xml, QByteArrayView needle, qsizetype from)
{
    return from >= xml.size() ? -1 : xml.indexOf(needle, from);
}

// What keeps the XML reader from reading `xml` in time linear in its
// length: the reader compares each attribute of an element with all those
// before it, looks a prefix up among every namespace declared around it,
// and gives every element its DTD's default attributes. So a feed whose
// element holds more than maxFeedAttributes attributes, that has more than
// maxFeedNamespaces namespace declarations in force at once, or that
// declares a DTD of its own (entities, attribute defaults) is refused
// before the reader sees it. One pass over the bytes (comments, CDATA
// sections, processing instructions and quoted values are each passed over
// in one search); a feed it cannot follow is left to the reader, which
// then finds it malformed.
std::optional<QString> feedShapeFault(QByteArrayView xml)
{
    // The namespace declarations of each open element, and their sum.
    std::vector<int> declared;
    int inForce = 0;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lt = find(xml, "<", at);
        if (lt < 0)
            return std::nullopt;
        const QByteArrayView rest = xml.sliced(lt);
        auto past = [&](QByteArrayView end, qsizetype skip) {
            const qsizetype found = find(xml, end, lt + skip);
            return found < 0 ? -1 : found + end.size();
        };
        if (rest.startsWith("<!--")) {
            at = past("-->", 4);
        } else if (rest.startsWith("<![CDATA[")) {
            at = past("]]>", 9);
        } else if (rest.startsWith("<?")) {
            at = past("?>", 2);
        } else if (rest.startsWith("<!")) {
            // A document type: refused when it declares anything itself.
            qsizetype i = lt + 2;
            while (i < xml.size() && xml[i] != '>' && xml[i] != '[') {
                if (xml[i] == '"' || xml[i] == '\'') {
                    i = find(xml, xml.sliced(i, 1), i + 1);
                    if (i < 0)
                        return std::nullopt;
                }
                ++i;
            }
            if (i < xml.size() && xml[i] == '[')
                return QStringLiteral("the feed declares a document type of its own");
            at = i + 1;
        } else if (rest.startsWith("</")) {
            if (!declared.empty()) {
                inForce -= declared.back();
                declared.pop_back();
            }
            at = past(">", 2);
        } else {
            // A start tag: its attributes, each "name = value".
            qsizetype i = lt + 1;
            while (i < xml.size() && !isXmlSpace(xml[i]) && xml[i] != '>' && xml[i] != '/')
                ++i;
            int attributes = 0;
            int namespaces = 0;
            bool closed = false;
            while (i < xml.size()) {
                const char c = xml[i];
                if (isXmlSpace(c)) {
                    ++i;
                } else if (c == '>') {
                    break;
                } else if (c == '/' && i + 1 < xml.size() && xml[i + 1] == '>') {
                    closed = true;
                    ++i;
                    break;
                } else if (c == '"' || c == '\'') {
                    i = find(xml, xml.sliced(i, 1), i + 1);
                    if (i < 0)
                        return std::nullopt;
                    ++i;
                } else if (c == '=') {
                    ++i;
                } else {
                    const qsizetype name = i;
                    while (i < xml.size() && !isXmlSpace(xml[i]) && xml[i] != '=' && xml[i] != '>' && xml[i] != '/'
                           && xml[i] != '"' && xml[i] != '\'')
                        ++i;
                    if (i == name)
                        ++i; // a '/' not before '>'
                    const QByteArrayView attribute = xml.sliced(name, i - name);
                    if (++attributes > maxFeedAttributes)
                        return QStringLiteral("an element of the feed has more than %1 attributes").arg(maxFeedAttributes);
                    if (attribute == "xmlns" || attribute.startsWith("xmlns:"))
                        ++namespaces;
                }
            }
            if (inForce + namespaces > maxFeedNamespaces)
                return QStringLiteral("the feed declares more than %1 namespaces at once").arg(maxFeedNamespaces);
            if (i >= xml.size())
                return std::nullopt;
            if (!closed) {
                declared.push_back(namespaces);
                inForce += namespaces;
            }
            at = i + 1;
        }
        if (at <= 0)
            return std::nullopt;
    }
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
    if (auto fault = feedShapeFault(data)) {
        if (error)
            *error = *fault;
        return std::nullopt;
    }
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
                    // An item without a version is never offered: it is not
                    // kept (a feed of empty items would take far more memory
                    // than its size).
                    if (!item.version.isEmpty())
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
    // Said once for the feed, however many items it refuses.
    const AppcastItem* firstRefused = nullptr;
    qsizetype refused = 0;
    for (const AppcastItem& item : items) {
        if (item.version.isEmpty())
            continue;
        if (!isPlainVersion(item.version) || !isPrintableVersion(item.shortVersion)) {
            if (refused++ == 0)
                firstRefused = &item;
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
    if (firstRefused) {
        qCWarning(lcFeed).noquote() << QStringLiteral("[update] refused %1 feed item(s): the version (%2 characters) or short "
                                                      "version (%3) of the first is not a plain version of at most %4 "
                                                      "characters (the short version: printable, without < > & \" ')")
                                           .arg(refused)
                                           .arg(firstRefused->version.size())
                                           .arg(firstRefused->shortVersion.size())
                                           .arg(maxFeedVersionLength);
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace lodra
