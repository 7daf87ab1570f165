#pragma once
// The audio a record can play: a live session's kept recording ("Audio/<ID>.m4a")
// or, for a file job's record, its source file while it can still be found.
#include "Lodra/records/transcript_record.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/core/error.h"
#include "Nerova/core/regular_file.h"

#include <QUuid>

#include <filesystem>
#include <optional>

namespace lodra {

// The recording's file name for a record id: the id in upper case with
// hyphens, then ".m4a".
QString recordingAudioName(const QUuid& id);

// What becomes of a file that already has the recording's name.
enum class ExistingRecording {
    replace, // it is the record's earlier recording
    keep,    // nobody knows whose it is: it stays as it is, and the recording
             // takes the first free name of "<ID>-2.m4a", "<ID>-3.m4a", …
};

// Makes a live session's recording (`sessionRecording`, written in
// fragments while the session ran, finished or cut short; opened by the
// caller) the record's recording in `folder` (created when missing,
// private), named for `id`. Returns the bare file name, or none when the
// session's file holds no audio of its own or writing failed (logged; the
// folder holds no partial file then; `failure`, when given, says why, a
// full disk as diskFull). Any thread.
std::optional<QString> saveRecordingAudio(const std::filesystem::path& folder, nerova::RegularFile sessionRecording,
                                          const QUuid& id, ExistingRecording existing = ExistingRecording::replace,
                                          nerova::ErrorInfo* failure = nullptr);

// The file to play for `record`: its kept recording in `folder` when that
// file exists, else its source file when the bookmark resolves to an
// existing file, else none.
std::optional<std::filesystem::path> recordAudioPath(const std::filesystem::path& folder,
                                                     const TranscriptRecord& record);

// Why the disk did not take a recording saveRecordingAudio could not write
// (`failure`, what it said): the encoder tells no more than a full disk or a
// failed write, so a write in `folder` is tried to learn the cause. On the
// thread that wrote.
nerova::DiskCause recordingFailureCause(const std::filesystem::path& folder, const nerova::ErrorInfo& failure);

} // namespace lodra
