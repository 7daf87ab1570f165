#include "Lodra/records/record_audio.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/records/recording_files.h"
#include "Nerova/engines/native_engines.h"

#include <QLoggingCategory>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcRecordAudio, "lodra.records.audio")

namespace lodra {

QString recordingAudioName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

namespace {

constexpr int maxNameChoices = 20;

// Moves `from` to `to` unless something is at `to` (EEXIST then).
int moveUnlessTaken(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link fails as well when the
    // name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return -1;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::optional<QString> saveRecordingAudio(const std::filesystem::path& folder, nerova::RegularFile sessionRecording,
                                          const QUuid& id, ExistingRecording existing, nerova::ErrorInfo* failure)
{
    // The recordings are the user's voice: the folder is theirs alone. A
    // failure shows when the file is created.
    createPrivateFolders(folder);
    const QString name = recordingAudioName(id);
    // Kept apart: written under a name of its own, then given a free one.
    const std::filesystem::path target = existing == ExistingRecording::replace
        ? folder / name.toStdString()
        : folder / ("." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".m4a");
    try {
        nerova::nativeEngines().remuxRecording(std::move(sessionRecording), target);
    } catch (const std::exception& e) {
        qCWarning(lcRecordAudio) << "[audio] could not keep the recording:" << e.what();
        if (failure)
            *failure = nerova::errorInfo(std::current_exception());
        return std::nullopt;
    }
    if (existing == ExistingRecording::replace)
        return name;
    const QString stem = id.toString(QUuid::WithoutBraces).toUpper();
    for (int n = 1; n <= maxNameChoices; ++n) {
        const QString choice = n == 1 ? name : stem + QStringLiteral("-%1.m4a").arg(n);
        if (moveUnlessTaken(target, folder / choice.toStdString()) == 0)
            return choice;
        if (errno != EEXIST)
            break;
    }
    qCWarning(lcRecordAudio) << "[audio] could not keep the recording: no free name for" << name << "-"
                             << std::strerror(errno);
    if (failure)
        *failure = {nerova::ErrorReason::fileSystem, {}, "no free name for " + name.toStdString()};
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return std::nullopt;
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

nerova::DiskCause recordingFailureCause(const std::filesystem::path& folder, const nerova::ErrorInfo& failure)
{
    // About the size of a minute of the recording: enough to meet a quota
    // or a disk almost full.
    constexpr std::size_t trialBytes = 256 * 1024;
    const std::error_code error = nerova::writeTrialError(folder, trialBytes);
    if (const auto cause = nerova::diskCauseOf(error))
        return *cause;
    // The disk takes a write now: a full disk may have had room made since.
    if (failure.reason == nerova::ErrorReason::diskFull)
        return nerova::diskCauseOf(nerova::diskErrorAt(std::make_error_code(std::errc::no_space_on_device), folder))
            .value_or(nerova::DiskCause::noSpace);
    return nerova::DiskCause::other;
}

} // namespace lodra
