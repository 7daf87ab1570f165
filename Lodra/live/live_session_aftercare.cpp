// What follows a live session once its record is saved (its audio and its
// speaker labels, then the removal of its journal and recording); the
// recovery of sessions a crash cut short ends the same way.
#include "Lodra/live/live_session.h"

#include "Lodra/core/background.h"
#include "Lodra/live/session_recovery.h"
#include "Lodra/live/sessions_folder.h"
#include "Lodra/records/record_audio.h"
#include "Nerova/engines/native_engines.h"

#include <QLoggingCategory>
#include <QPointer>


Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {

struct LiveSession::Aftercare {
    Leftovers leftovers; // read by the background steps; never changed
    // Main thread only:
    int pending = 0;
    bool interrupted = false; // a step was cut off: the files stay for the next launch
};

namespace {

// A session's recording, opened inside the sessions folder.
nerova::RegularFile openRecording(const std::filesystem::path& file)
{
    return SessionsFolder(file.parent_path()).open(file.filename().string());
}

// The recording's samples, as far as they can be read (a recording cut by a
// crash ends in a damaged fragment: what came before it is kept).
std::vector<float> readRecording(const std::filesystem::path& file)
{
    try {
        return nerova::nativeEngines().decodeRecording(openRecording(file));
    } catch (const std::exception& e) {
        qCInfo(lcLive) << "[live] no readable recording:" << e.what();
        return {};
    }
}

} // namespace

void LiveSession::aftercare(Leftovers leftovers)
{
    auto care = std::make_shared<Aftercare>();
    care->leftovers = std::move(leftovers);
    const Leftovers& l = care->leftovers;
    const bool hasAudio = l.samples > 0;
    ++care->pending; // held until both steps are started
    if (hasAudio && l.attachAudio)
        writeAudio(care);
    else if (l.afterAudio)
        l.afterAudio(std::nullopt);
    if (hasAudio && l.label && l.samples > static_cast<std::int64_t>(liveDiarizationMinSamples))
        labelSpeakers(care);
    stepDone(care);
}

void LiveSession::writeAudio(const std::shared_ptr<Aftercare>& care)
{
    ++pendingWrites_;
    ++care->pending;
    emit pendingWorkChanged();
    runInBackground([self = QPointer<LiveSession>(this), care, folder = host_.recordingsFolder()] {
        nerova::ErrorInfo failure;
        const std::optional<QString> name
            = saveRecordingAudio(folder, openRecording(care->leftovers.recording), care->leftovers.recordId,
                                 care->leftovers.recovered ? ExistingRecording::keep : ExistingRecording::replace,
                                 &failure);
        // The encoder tells only that its write failed: the disk is asked why.
        const std::optional<nerova::DiskCause> cause
            = name ? std::nullopt : std::optional(recordingFailureCause(folder, failure));
        backOnMain(self, [care, name, cause](LiveSession& session) {
            if (care->leftovers.afterAudio)
                care->leftovers.afterAudio(cause);
            // Pending until the record naming the recording is on disk: the
            // session's files go only then. A record that could not be
            // written again keeps them, as a recording that could not be
            // written does (below).
            auto written = [self = QPointer<LiveSession>(&session), care](std::error_code notWritten) {
                if (!self)
                    return;
                if (notWritten && notWritten != std::errc::no_such_file_or_directory && care->leftovers.knownAgain)
                    care->interrupted = true;
                --self->pendingWrites_;
                self->stepDone(care);
                emit self->pendingWorkChanged();
            };
            if (name) {
                session.attachSessionAudio(*name, care->leftovers.recordId, std::move(written));
            } else {
                // Not written (a full disk, say): the session's files stay
                // where the next launch knows its record again, and it
                // attaches the recording then. A session of this run says
                // so (a recovered one's toast tells it with the rest).
                if (care->leftovers.knownAgain)
                    care->interrupted = true;
                if (!care->leftovers.afterAudio)
                    session.context_.feedback.toast(
                        session.context_.strings().toastRecordingNotSaved(cause, care->leftovers.knownAgain));
                written({});
            }
        });
    });
}

void LiveSession::labelSpeakers(const std::shared_ptr<Aftercare>& care)
{
    if (!host_.diarizers)
        return;
    std::optional<DiarizerModelFiles> models = host_.diarizerModels();
    if (!models)
        return;
    ++pendingLabels_;
    ++care->pending;
    emit pendingWorkChanged();
    runInBackground([self = QPointer<LiveSession>(this), factory = host_.diarizers, models = std::move(models), care,
                     stop = labelStop_.get_token()] {
        std::optional<std::vector<nerova::SpeakerDiarizer::Turn>> turns;
        try {
            // The whole recording at once: the diarizer compares every part
            // of it with every other.
            auto samples = std::make_shared<const std::vector<float>>(readRecording(care->leftovers.recording));
            if (samples->size() > liveDiarizationMinSamples && !stop.stop_requested()) {
                if (auto diarizer = factory->diarizer(models))
                    turns = separateSpeakers(*diarizer, std::move(samples), stop);
            }
        } catch (const std::exception& e) {
            qCWarning(lcLive) << "[live] speaker labelling failed:" << e.what();
        }
        const bool cut = stop.stop_requested();
        backOnMain(self, [turns = std::move(turns), care, cut](LiveSession& session) {
            // Pending until the labelled record is on disk; one that could
            // not be written keeps the session's files, as a cut pass does.
            auto written = [self = QPointer<LiveSession>(&session), care](std::error_code notWritten) {
                if (!self)
                    return;
                if (notWritten && notWritten != std::errc::no_such_file_or_directory && care->leftovers.knownAgain)
                    care->interrupted = true;
                --self->pendingLabels_;
                self->stepDone(care);
                emit self->pendingWorkChanged();
            };
            if (cut)
                care->interrupted = true; // the next launch labels it again
            if (turns && !cut)
                session.applyLiveDiarization(care->leftovers.recordId, *turns, std::move(written));
            else
                written({});
        });
    });
}

void LiveSession::stepDone(const std::shared_ptr<Aftercare>& care)
{
    if (--care->pending > 0 || care->interrupted)
        return;
    // A journal the disk still held back is not needed any more either.
    discardJournal(care->leftovers.recordId);
    discardSessionFiles(care->leftovers.journal, care->leftovers.recording);
}

void LiveSession::discardSessionFiles(const std::filesystem::path& journal, const std::filesystem::path& recording)
{
    if (journal.empty() && recording.empty())
        return;
    fileWork([journal, recording] { removeSessionFiles(journal, recording); });
}

void LiveSession::fileWork(std::function<void()> work)
{
    ++pendingWrites_;
    emit pendingWorkChanged();
    runInBackground([self = QPointer<LiveSession>(this), work = std::move(work)] {
        work();
        backOnMain(self, [](LiveSession& session) {
            --session.pendingWrites_;
            emit session.pendingWorkChanged();
        });
    });
}

} // namespace lodra
