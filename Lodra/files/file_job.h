#pragma once
// One file in the file-transcription queue.
#include "Lodra/core/refused_folder.h"
#include "Lodra/records/transcript_record.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/core/error.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace lodra {

struct JobStatus {
    enum class Kind { working, queued, done, failed };
    Kind kind = Kind::queued;
    double progress = 0; // percent done; meaningful for `working` only

    static JobStatus working(double percent) { return {Kind::working, percent}; }
    static JobStatus queued() { return {Kind::queued, 0}; }
    static JobStatus done() { return {Kind::done, 0}; }
    static JobStatus failed() { return {Kind::failed, 0}; }

    // Same case; two `working` values also need equal progress.
    friend bool operator==(const JobStatus& a, const JobStatus& b)
    {
        return a.kind == b.kind && (a.kind != Kind::working || a.progress == b.progress);
    }
};

// Why a job failed, kept so that its row can say so in the language of the
// moment.
struct JobFailure {
    enum class Kind {
        unreadable, // the file could not be read to its end: `error`
        engine, // the recognizer failed: `error`
        nothingRecognized, // no text came out of the file
        notSaved, // the record could not be written: `diskCause` (the system's words in `error`'s detail, for the log)
    };
    Kind kind = Kind::unreadable;
    nerova::ErrorInfo error;
    // notSaved: the folder that refused the record, when one did.
    std::optional<RefusedFolder> refusedBy;
    // notSaved: why the disk did not take it, else.
    nerova::DiskCause diskCause = nerova::DiskCause::other;
};

// No equality: lists tell jobs apart by `id` alone.
struct FileJob {
    QString id; // text of a fresh UUID, made when the file is queued
    QString name; // shown in the queue
    QString meta; // secondary line: size and model
    JobStatus status;
    std::optional<QUrl> url; // the source file
    std::optional<QUuid> recordID; // the record made from the file, once there is one
    bool recordDeleted = false; // that record was deleted since: nothing left to open or export
    std::optional<JobFailure> failure; // why a failed job failed, when it is known
    // The transcript of a job whose record could not be saved, kept until
    // the user saves it again, exports it or removes the job.
    std::shared_ptr<const TranscriptRecord> unsaved;
};

} // namespace lodra
