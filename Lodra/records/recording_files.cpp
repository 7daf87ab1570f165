#include "Lodra/records/recording_files.h"

#include "Lodra/records/record_store.h"

namespace lodra {
namespace fs = std::filesystem;

fs::path recordingsFolder()
{
    return applicationDataFolder() / "Audio";
}

bool isBareFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c == QChar(0))
            return false;
    }
    return true;
}

std::optional<fs::path> resolveRecordingFile(const fs::path& folder, const QString& audioFile)
{
    if (!isBareFileName(audioFile))
        return std::nullopt;
    return folder / fs::path(audioFile.toStdString());
}

std::error_code deleteRecordingAudio(const fs::path& folder, const std::optional<QString>& audioFile)
{
    std::error_code ec;
    if (!audioFile)
        return ec;
    if (const auto path = resolveRecordingFile(folder, *audioFile))
        fs::remove(*path, ec);
    return ec;
}

std::error_code deleteRecordingAudio(const std::optional<QString>& audioFile)
{
    return deleteRecordingAudio(recordingsFolder(), audioFile);
}

} // namespace lodra
