#pragma once
// A record's "audioFile" comes from a file anyone could edit, so it is outside
// input: it names a kept recording only when it is a bare file name inside
// the recordings folder ("Audio" in the application folder). Anything else
// (a path, "..", an empty name) resolves to nothing and is never opened or
// deleted.
#include <QString>

#include <filesystem>
#include <optional>
#include <system_error>

namespace lodra {

// "Audio" in the application folder.
std::filesystem::path recordingsFolder();

// True for a name without '/', '\\' or NUL that is not empty, "." or "..".
bool isBareFileName(const QString& name);

// The recording's path inside `folder`, or none for a hostile name.
std::optional<std::filesystem::path> resolveRecordingFile(const std::filesystem::path& folder,
    const QString& audioFile);

// Removes the named recording from `folder`; does nothing for none or a
// hostile name. The error of a failed removal is returned, for a caller that
// wants it (a missing file is not an error).
std::error_code deleteRecordingAudio(const std::filesystem::path& folder, const std::optional<QString>& audioFile);
// The same in the standard recordings folder.
std::error_code deleteRecordingAudio(const std::optional<QString>& audioFile);

} // namespace lodra
