// The recovery of sessions a crash, a kill or a quit during the last flush
// cut short: their journals and recordings become records at the next
// launch. What the sessions folder holds is outside input (see
// SessionsFolder), and nothing recovery did not write itself is replaced.
#include "Lodra/live/live_session.h"

#include "Lodra/core/background.h"
#include "Lodra/live/session_recovery.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

namespace lodra {

// One recovered session's records, saved one after the other. Main thread only.
struct LiveSession::Adoption {
    std::vector<TranscriptRecord> records;
    UnfinishedSession unfinished;
    std::size_t next = 0; // the record being saved
    int attempts = 0;     // new ids tried for it
    bool lossy = false;   // the audio past its journal was not transcribed
};

// One recovery pass at start-up. Main thread only.
struct LiveSession::Recovery {
    int pending = 0;      // sessions still on their way (and the pass itself while it starts them)
    RecoveryCounts counts; // what the toast tells once none is
    bool keepAudio = false;
    bool label = false;
    // Put off because their model's trial ran out of time: tried again later
    // in this run.
    std::vector<std::filesystem::path> putOff;
};

void LiveSession::recoverUnfinished(std::vector<std::filesystem::path> journals)
{
    if (journals.empty()) {
        QMetaObject::invokeMethod(this, [this] { emit recoveryDone(0); }, Qt::QueuedConnection);
        return;
    }
    recovering_ = true;
    emit recoveringChanged();
    ++pendingWrites_;
    emit pendingWorkChanged();
    const RecoveryPlaces places{host_.recordsFolder ? host_.recordsFolder() : std::filesystem::path(),
                                host_.recordingsFolder()};
    runInBackground([self = QPointer<LiveSession>(this), journals = std::move(journals), places] {
        std::vector<UnfinishedSession> found;
        found.reserve(journals.size());
        for (const auto& journal : journals)
            found.push_back(inspectUnfinishedSession(journal, places));
        backOnMain(self, [found = std::move(found)](LiveSession& session) mutable {
            --session.pendingWrites_;
            session.adoptUnfinished(std::move(found));
            emit session.pendingWorkChanged();
        });
    });
}

void LiveSession::adoptUnfinished(std::vector<UnfinishedSession> found)
{
    auto recovery = std::make_shared<Recovery>();
    recovery->pending = 1; // until every session is on its way
    recovery->keepAudio = host_.saveAudio();
    recovery->label = host_.diarization();
    for (UnfinishedSession& unfinished : found) {
        if (!unfinished.contents) {
            // Never listed as garbage, never deleted, never read again: kept
            // aside for a person to look at.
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
        if ((recording_ || stopping_) && id == sessionId_)
            continue; // this run's own session
        const std::optional<TranscriptRecord> existing = records_.recordById(id);
        if (existing && isSessionsOwnRecord(contents, *existing)) {
            // Its record was saved before the end came: only what followed
            // is done again.
            Leftovers leftovers{id, unfinished.journal, unfinished.recording, unfinished.recordedSamples, false,
                                false, true, true};
            // A session whose rest could not be transcribed keeps its
            // recording whatever the setting: that text is only there.
            leftovers.attachAudio = (recovery->keepAudio || recoveryAttempts(unfinished.journal) >= maxRecoveryAttempts)
                && !existing->audioFile;
            leftovers.label = recovery->label
                && std::none_of(existing->segments.begin(), existing->segments.end(),
                                [](const TranscriptRecord::Segment& s) { return s.speaker.has_value(); });
            aftercare(std::move(leftovers));
            continue;
        }
        if (contents.saved && !existing && !unfinished.idTaken) {
            // Saved, then deleted by the user before the end came.
            discardSessionFiles(unfinished.journal, unfinished.recording);
            continue;
        }
        if (!unfinished.untranscribedFrom()) {
            adoptOne(recovery, std::move(unfinished), false);
        } else if (!contents.header.modelID.isEmpty() && host_.recoveryRecognizer) {
            ++recovery->pending; // until the rest is transcribed
            transcribeRest(recovery, std::move(unfinished));
        } else {
            // No model named, nothing to transcribe with: no launch will do better.
            qCWarning(lcLive) << "[live] the rest of a recovered session cannot be transcribed; its recording is kept";
            adoptOne(recovery, std::move(unfinished), true);
        }
    }
    recoveryStepDone(recovery);
}

namespace {

// What became of the audio past a recovered session's journal.
enum class RestOutcome {
    transcribed,
    givenUp,  // it failed at the last attempt: the record goes without it
    tryAgain, // it failed: the next launch tries again
    notNow,   // its model's trial ran out of time: tried again later in this run, and this is no attempt
    stopped,  // a quit came first: the next launch tries again
};

} // namespace

void LiveSession::transcribeRest(const std::shared_ptr<Recovery>& recovery, UnfinishedSession unfinished)
{
    const QString modelID = unfinished.contents->header.modelID;
    auto done = [self = QPointer<LiveSession>(this), recovery](UnfinishedSession session, RestOutcome outcome) {
        backOnMain(self, [recovery, session = std::move(session), outcome](LiveSession& live) mutable {
            --live.pendingWrites_;
            switch (outcome) {
            case RestOutcome::transcribed:
            case RestOutcome::givenUp:
                live.adoptOne(recovery, std::move(session), outcome == RestOutcome::givenUp);
                break;
            case RestOutcome::notNow:
                // The computer was too busy to try the model out: no reason to
                // wait for another launch.
                ++recovery->counts.putOffBusy;
                recovery->putOff.push_back(session.journal);
                break;
            case RestOutcome::tryAgain:
                ++recovery->counts.keptForNextLaunch;
                [[fallthrough]];
            case RestOutcome::stopped:
                // Its journal and recording stay, as they are.
                qCInfo(lcLive) << "[live] the rest of a recovered session is transcribed at the next launch";
                break;
            }
            live.recoveryStepDone(recovery);
            emit live.pendingWorkChanged();
        });
    };
    // Not before the model's verdict: a quit does not wait for a trial.
    host_.recoveryRecognizer(modelID, [self = QPointer<LiveSession>(this), unfinished = std::move(unfinished), done,
                                       modelID, stop = labelStop_.get_token()](Recognizer recognizer,
                                                                               TrialVerdict verdict) mutable {
        if (!self)
            return;
        // Counted as pending work from now on: a quit meanwhile leaves the
        // session's files for the next launch.
        ++self->pendingWrites_;
        emit self->pendingWorkChanged();
        if (!recognizer && verdict == TrialVerdict::undecided) {
            // Nothing is known of the model yet: no attempt was made.
            qCInfo(lcLive) << "[live] the trial of a recovered session's model ran out of time;"
                           << "it is tried again later:" << modelID;
            done(std::move(unfinished), stop.stop_requested() ? RestOutcome::stopped : RestOutcome::notNow);
            return;
        }
        if (!recognizer)
            qCWarning(lcLive) << "[live] the model of a recovered session cannot run:" << modelID;
        runInBackground([unfinished = std::move(unfinished), done, recognizer = std::move(recognizer),
                         locale = recognizerLocale(modelID), stop]() mutable {
            const std::optional<int> attempt = noteRecoveryAttempt(unfinished.journal);
            TranscribedRest rest;
            if (recognizer)
                rest = transcribeRecordingRest(recognizer, locale, unfinished.recording,
                                               *unfinished.untranscribedFrom(), stop);
            else if (stop.stop_requested())
                rest.end = TranscribedRest::End::stopped;
            recognizer.reset();
            switch (rest.end) {
            case TranscribedRest::End::stopped:
                // Cancelled, not failed: the attempt does not count.
                if (attempt)
                    takeBackRecoveryAttempt(unfinished.journal, *attempt);
                done(std::move(unfinished), RestOutcome::stopped);
                return;
            case TranscribedRest::End::failed:
                if (attempt)
                    keepRecoveryAttempt(unfinished.journal);
                if (attempt && *attempt < maxRecoveryAttempts) {
                    qCWarning(lcLive) << "[live] attempt" << *attempt << "of" << maxRecoveryAttempts
                                      << "to transcribe the rest of a recovered session failed";
                    done(std::move(unfinished), RestOutcome::tryAgain);
                    return;
                }
                qCWarning(lcLive) << "[live] gave up transcribing the rest of a recovered session; its recording is kept";
                break;
            case TranscribedRest::End::complete:
                if (attempt)
                    keepRecoveryAttempt(unfinished.journal); // its files go once the record is saved
                break;
            }
            // What the last attempt found goes into the record either way.
            const bool complete = rest.end == TranscribedRest::End::complete;
            unfinished.addTranscribed(std::move(rest.segments));
            done(std::move(unfinished), complete ? RestOutcome::transcribed : RestOutcome::givenUp);
        });
    });
}

void LiveSession::adoptOne(const std::shared_ptr<Recovery>& recovery, UnfinishedSession unfinished, bool lossy)
{
    const SessionJournalContents& contents = *unfinished.contents;
    if (contents.segments.empty() && !((recovery->keepAudio || lossy) && unfinished.recordedSamples > 0)) {
        discardSessionFiles(unfinished.journal, unfinished.recording); // nothing to keep
        return;
    }
    std::vector<TranscriptRecord> records = recoveredRecords(unfinished, [this](const QDateTime& date) {
        return context_.strings().liveFile + QStringLiteral(" · ") + host_.timeLabel(date);
    });
    // The session's id names something that is not its record (a record
    // listed under it, or a file the list skipped): it gets another, and
    // whatever has its name stays as it is.
    if (unfinished.idTaken || records_.recordById(records.front().id))
        records.front().id = QUuid::createUuid();
    // Saved one after the other; pending work until the last comes back (a
    // quit meanwhile leaves the session's files for the next launch).
    ++recovery->pending;
    ++pendingWrites_;
    emit pendingWorkChanged();
    saveRecovered(recovery,
                  std::make_shared<Adoption>(Adoption{std::move(records), std::move(unfinished), 0, 0, lossy}));
}

void LiveSession::saveRecovered(const std::shared_ptr<Recovery>& recovery, const std::shared_ptr<Adoption>& adoption)
{
    records_.save(adoption->records[adoption->next], RecordListing::onceWritten,
                  [self = QPointer<LiveSession>(this), recovery, adoption](std::error_code error) {
                      if (self)
                          self->recoveredSaved(recovery, adoption, error);
                  });
}

void LiveSession::recoveredSaved(const std::shared_ptr<Recovery>& recovery, const std::shared_ptr<Adoption>& adoption,
                                 std::error_code error)
{
    if (error == std::errc::file_exists && adoption->attempts < 8) {
        // Whatever has its name stays as it is: another id.
        ++adoption->attempts;
        adoption->records[adoption->next].id = QUuid::createUuid();
        saveRecovered(recovery, adoption);
        return;
    }
    if (!error && ++adoption->next < adoption->records.size()) {
        adoption->attempts = 0;
        saveRecovered(recovery, adoption);
        return;
    }
    if (error) {
        // Its files stay: the next launch tries again.
        qCWarning(lcLive) << "[live] could not save a recovered session; it is kept for the next launch:"
                          << QString::fromStdString(error.message());
        ++recovery->counts.keptForNextLaunch;
        shareCause(recovery->counts.keptCause, nerova::diskCauseOf(error).value_or(nerova::DiskCause::other));
    } else {
        const std::vector<TranscriptRecord>& records = adoption->records;
        const UnfinishedSession& unfinished = adoption->unfinished;
        RecoveryCounts& counts = recovery->counts;
        ++counts.recovered;
        // Stopped by the user, its record not written then: saved late,
        // not cut short.
        if (unfinished.contents->finished) {
            ++counts.savedLater;
            qCInfo(lcLive) << "[live] saved a session the user had stopped, whose record could not be written then";
        }
        if (adoption->lossy)
            ++counts.withLoss;
        counts.mostParts = std::max(counts.mostParts, static_cast<qint64>(records.size()));
        if (records.size() > 1)
            qCWarning(lcLive) << "[live] a recovered session was too long for one record; it became" << records.size();
        // The audio and the speaker labels go with the first part, whose
        // times are the recording's. The text that could not be recovered
        // is only in the recording: it is kept whatever the setting.
        const bool knownAgain = records.size() == 1 && records.front().id == unfinished.contents->header.id;
        Leftovers leftovers{records.front().id, unfinished.journal, unfinished.recording, unfinished.recordedSamples,
                            recovery->keepAudio || adoption->lossy, recovery->label, true, knownAgain, {}};
        // The toast waits for the recording: it tells whether it is kept.
        ++recovery->pending;
        leftovers.afterAudio = [self = QPointer<LiveSession>(this), recovery,
                                knownAgain](std::optional<nerova::DiskCause> notWritten) {
            if (notWritten && knownAgain) {
                // Its files stay; the next launch attaches the recording.
                ++recovery->counts.recordingsWaiting;
                shareCause(recovery->counts.recordingsCause, *notWritten);
            }
            if (self)
                self->recoveryStepDone(recovery);
        };
        aftercare(std::move(leftovers));
    }
    --pendingWrites_;
    recoveryStepDone(recovery);
    emit pendingWorkChanged();
}

void LiveSession::recoveryStepDone(const std::shared_ptr<Recovery>& recovery)
{
    if (--recovery->pending > 0)
        return;
    // Those put off are tried again once the computer has had time to calm
    // down, and later each time they are put off again; a quit meanwhile
    // leaves them to the next launch.
    if (!recovery->putOff.empty()) {
        const std::chrono::milliseconds delay = recoveryRetryAfter_;
        recovery->counts.retryMinutes = std::chrono::ceil<std::chrono::minutes>(delay).count();
        recoveryRetryAfter_ = std::min<std::chrono::milliseconds>(2 * delay, std::chrono::hours(1));
        qCInfo(lcLive) << "[live]" << recovery->putOff.size() << "recovered sessions are tried again in"
                       << recovery->counts.retryMinutes << "minutes";
        QTimer::singleShot(delay, this, [this, journals = std::move(recovery->putOff)] {
            if (!labelStop_.stop_requested())
                recoverUnfinished(journals);
        });
    }
    // One toast for all of them, once each is saved, kept for the next
    // launch, put off, or its recording written (or not).
    if (const QString text = context_.strings().toastRecovery(recovery->counts); !text.isEmpty())
        context_.feedback.toast(text);
    recovering_ = false;
    emit recoveringChanged();
    emit recoveryDone(static_cast<int>(recovery->counts.recovered));
}

} // namespace lodra
