#pragma once
// The audio a record can play: a live session's kept recording ("Audio/<ID>.m4a")
// or, for a file job's record, its source file while it can still be found.
#include "Lodra/records/transcript_record.h"

#include <QUuid>

#include <filesystem>
#include <optional>
#include <vector>

namespace lodra {

// The recording's file name for a record id: the id in upper case with
// hyphens, then ".m4a".
QString recordingAudioName(const QUuid& id);

// Writes `samples` (16 kHz mono) as the record's recording in `folder`
// (created when missing), replacing an earlier one. Returns the bare file
// name, or none when there are no samples or writing failed (logged; the
// folder holds no partial file then). Any thread.
std::optional<QString> saveRecordingAudio(const std::filesystem::path& folder, const std::vector<float>& samples,
                                          const QUuid& id);

// The file to play for `record`: its kept recording in `folder` when that
// file exists, else its source file when the bookmark resolves to an
// existing file, else none.
std::optional<std::filesystem::path> recordAudioPath(const std::filesystem::path& folder,
                                                     const TranscriptRecord& record);

} // namespace lodra
