#include "Lodra/records/record_audio.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/records/recording_files.h"
#include "Nerova/engines/native_engines.h"

#include <QLoggingCategory>

#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcRecordAudio, "lodra.records.audio")

namespace lodra {

QString recordingAudioName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

std::optional<QString> saveRecordingAudio(const std::filesystem::path& folder, nerova::RegularFile sessionRecording,
                                          const QUuid& id)
{
    // The recordings are the user's voice: the folder is theirs alone. A
    // failure shows when the file is created.
    createPrivateFolders(folder);
    const QString name = recordingAudioName(id);
    try {
        nerova::nativeEngines().remuxRecording(std::move(sessionRecording), folder / name.toStdString());
    } catch (const std::exception& e) {
        qCWarning(lcRecordAudio) << "[audio] could not keep the recording:" << e.what();
        return std::nullopt;
    }
    return name;
}

std::optional<std::filesystem::path> recordAudioPath(const std::filesystem::path& folder,
                                                     const TranscriptRecord& record)
{
    std::error_code ec;
    if (record.audioFile) {
        if (auto path = resolveRecordingFile(folder, *record.audioFile);
            path && std::filesystem::is_regular_file(*path, ec))
            return path;
    }
    if (!record.sourceBookmark)
        return std::nullopt;
    const auto source = resolveSourceBookmark(*record.sourceBookmark);
    if (!source)
        return std::nullopt;
    std::filesystem::path path(source->toStdString());
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

} // namespace lodra
