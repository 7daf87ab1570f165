// What follows a live session once its record is saved (its audio and its
// speaker labels, then the removal of its journal and recording), and the
// recovery of sessions a crash cut short, which ends the same way.
#include "Lodra/live/live_session.h"

#include "Lodra/core/background.h"
#include "Lodra/live/session_recovery.h"
#include "Lodra/records/record_audio.h"
#include "Nerova/engines/audio_file_source.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {

struct LiveSession::Aftercare {
    Leftovers leftovers; // read by the background steps; never changed
    // Main thread only:
    int pending = 0;
    bool interrupted = false; // a step was cut off: the files stay for the next launch
};

namespace {

// The recording's samples, as far as they can be read.
std::vector<float> readRecording(const std::filesystem::path& file)
{
    std::vector<float> samples;
    try {
        nerova::AudioStream stream = nerova::AudioFileSource::load(file, 16000);
        while (auto chunk = stream.next())
            samples.insert(samples.end(), chunk->samples.begin(), chunk->samples.end());
    } catch (const std::exception& e) {
        // A recording cut by a crash ends in a damaged fragment: what came
        // before it is kept.
        qCInfo(lcLive) << "[live] read the recording up to:" << e.what();
    }
    return samples;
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
        const std::optional<QString> name
            = saveRecordingAudio(folder, care->leftovers.recording, care->leftovers.recordId);
        backOnMain(self, [care, name](LiveSession& session) {
            --session.pendingWrites_;
            if (name)
                session.attachSessionAudio(*name, care->leftovers.recordId);
            session.stepDone(care);
            emit session.pendingWorkChanged();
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
            --session.pendingLabels_;
            if (cut)
                care->interrupted = true; // the next launch labels it again
            else if (turns)
                session.applyLiveDiarization(care->leftovers.recordId, *turns);
            session.stepDone(care);
            emit session.pendingWorkChanged();
        });
    });
}

void LiveSession::stepDone(const std::shared_ptr<Aftercare>& care)
{
    if (--care->pending > 0 || care->interrupted)
        return;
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

void LiveSession::recoverUnfinished(std::vector<std::filesystem::path> journals)
{
    if (journals.empty()) {
        QMetaObject::invokeMethod(this, [this] { emit recoveryDone(0); }, Qt::QueuedConnection);
        return;
    }
    ++pendingWrites_;
    emit pendingWorkChanged();
    runInBackground([self = QPointer<LiveSession>(this), journals = std::move(journals)] {
        std::vector<UnfinishedSession> found;
        found.reserve(journals.size());
        for (const auto& journal : journals)
            found.push_back(inspectUnfinishedSession(journal));
        backOnMain(self, [found = std::move(found)](LiveSession& session) mutable {
            --session.pendingWrites_;
            session.adoptUnfinished(std::move(found));
            emit session.pendingWorkChanged();
        });
    });
}

void LiveSession::adoptUnfinished(std::vector<UnfinishedSession> found)
{
    int recovered = 0;
    const bool keepAudio = host_.saveAudio();
    const bool label = host_.diarization();
    for (UnfinishedSession& unfinished : found) {
        if (!unfinished.contents) {
            // Never listed as garbage, never deleted: kept aside for a person
            // to look at.
            qCWarning(lcLive) << "[live] set aside a session journal that cannot be read:"
                              << QString::fromStdString(unfinished.problem);
            fileWork([unfinished] {
                if (auto error = setAsideUnreadable(unfinished))
                    qCWarning(lcLive) << "[live] could not set it aside:" << QString::fromStdString(error.message());
            });
            continue;
        }
        const SessionJournalContents& contents = *unfinished.contents;
        const QUuid id = contents.header.id;
        if (recording_ && id == sessionId_)
            continue; // this run's own session
        Leftovers leftovers{id, unfinished.journal, unfinished.recording, unfinished.recordedSamples, false, false};
        if (const auto existing = host_.recordById(id)) {
            // Its record was saved before the end came: only what followed
            // is done again.
            leftovers.attachAudio = keepAudio && !existing->audioFile;
            leftovers.label = label
                && std::none_of(existing->segments.begin(), existing->segments.end(),
                                [](const TranscriptRecord::Segment& s) { return s.speaker.has_value(); });
            aftercare(std::move(leftovers));
            continue;
        }
        if (contents.saved || (contents.segments.empty() && !(keepAudio && unfinished.recordedSamples > 0))) {
            // Deleted by the user after it was saved, or nothing to keep.
            discardSessionFiles(unfinished.journal, unfinished.recording);
            continue;
        }
        const TranscriptRecord record = recoveredRecord(unfinished, [this](const QDateTime& date) {
            return context_.strings().liveFile + QStringLiteral(" · ") + host_.timeLabel(date);
        });
        if (!host_.saveRecoveredRecord(record)) {
            qCWarning(lcLive) << "[live] could not save a recovered session; it is kept for the next launch";
            continue;
        }
        ++recovered;
        leftovers.attachAudio = keepAudio;
        leftovers.label = label;
        aftercare(std::move(leftovers));
    }
    if (recovered > 0)
        context_.feedback.toast(context_.strings().toastSessionRecovered);
    emit recoveryDone(recovered);
}

} // namespace lodra
