#pragma once
// The plain-text and SRT forms of a transcript, and writing an export file.
//
// Plain text: one block per segment, "[time] " + speaker label + text, blocks
// separated by an empty line, no title and no trailing line break. SRT: cue
// i+1 runs from the segment's time to the next segment's time (the last cue,
// and one whose next segment starts earlier, lasts 8 seconds), but never past
// the record's duration; a cue that starts at or after it (the duration is
// whole seconds, so the last words may start in its final second) lasts at
// most one second. Times "HH:MM:SS,000". The speaker label is spName(n)
// followed by a full-width colon "：", or nothing without a speaker.
#include "Lodra/records/record_texts.h"
#include "Lodra/records/transcript_record.h"

#include <filesystem>
#include <system_error>

namespace lodra {

QString speakerLabel(const TranscriptRecord::Segment& segment, const RecordTexts& texts);

QString exportText(const TranscriptRecord& record, const RecordTexts& texts);
QString srtText(const TranscriptRecord& record, const RecordTexts& texts);
// Cue `index` (from 0) of the record's segments.
QString srtCue(qsizetype index, const TranscriptRecord& record, const RecordTexts& texts);

// "%02d:%02d:%02d,000"; hours keep all their digits; a negative time (only a
// hand-edited record can give one) is written as zero.
QString srtTimestamp(std::int64_t seconds);

// The file name the save dialog proposes: the title with path separators
// (and NUL) replaced by "-", line breaks, tabs and other control characters
// by a space, bidirectional controls removed, white space trimmed, then cut
// between two characters so that with the extension (".txt", ".srt") it
// holds at most 255 bytes of UTF-8. A title that is left empty or only dots
// becomes "Transcript".
QString proposedExportName(const QString& title, const QString& extension);

// Writes `contents` as UTF-8 to `target` atomically, replacing any file
// there. The error, when there is one, is for the caller to report.
std::error_code writeExportFile(const std::filesystem::path& target, const QString& contents);

} // namespace lodra
