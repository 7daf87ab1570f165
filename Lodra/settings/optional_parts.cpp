#include "Lodra/settings/optional_parts.h"

#include <QDirIterator>
#include <QFileInfo>

namespace lodra {

QUrl OptionalParts::find(const QString& fileName) const
{
    QDirIterator areas(QStringLiteral(":/Lodra"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (areas.hasNext()) {
        const QString path = areas.next() + QLatin1Char('/') + fileName;
        if (QFileInfo::exists(path))
            return QUrl(QStringLiteral("qrc") + path);
    }
    return {};
}

} // namespace lodra
