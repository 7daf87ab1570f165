#include "Lodra/files/media_files.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace lodra {

QStringList mediaFilePatterns()
{
    return {QStringLiteral("*.mp3"), QStringLiteral("*.wav"),  QStringLiteral("*.m4a"), QStringLiteral("*.aac"),
            QStringLiteral("*.flac"), QStringLiteral("*.ogg"), QStringLiteral("*.oga"), QStringLiteral("*.opus"),
            QStringLiteral("*.wma"), QStringLiteral("*.aif"),  QStringLiteral("*.aiff"), QStringLiteral("*.caf"),
            QStringLiteral("*.amr"), QStringLiteral("*.mp4"),  QStringLiteral("*.m4v"), QStringLiteral("*.mov"),
            QStringLiteral("*.qt"),  QStringLiteral("*.mkv"),  QStringLiteral("*.webm"), QStringLiteral("*.avi"),
            QStringLiteral("*.wmv"), QStringLiteral("*.mpg"),  QStringLiteral("*.mpeg"), QStringLiteral("*.3gp"),
            QStringLiteral("*.ts")};
}

namespace {

bool isAudioOrVideo(const QMimeType& type)
{
    auto media = [](const QString& name) {
        return name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"));
    };
    if (media(type.name()))
        return true;
    for (const QString& parent : type.allAncestors()) {
        if (media(parent))
            return true;
    }
    // Containers that the shared MIME database files under "application/".
    return type.inherits(QStringLiteral("application/ogg")) || type.inherits(QStringLiteral("application/x-matroska"));
}

} // namespace

bool isMediaFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const QMimeDatabase database;
    return isAudioOrVideo(database.mimeTypeForFile(info, QMimeDatabase::MatchDefault));
}

} // namespace lodra
