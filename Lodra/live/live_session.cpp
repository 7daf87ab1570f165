#include "Lodra/live/live_session.h"

#include "Lodra/core/error_text.h"

#include "Lodra/core/background.h"
#include "Lodra/live/live_greeting.h"
#include "Lodra/records/elapsed_time.h"
#include "Lodra/records/recording_files.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/native_engines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <set>

Q_LOGGING_CATEGORY(lcLive, "lodra.live")

namespace lodra {

LiveSession::LiveSession(LiveSessionHost host, FeatureContext context, RecordWritePort& records, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
    , context_(std::move(context))
    , records_(records)
    , entries_(new LiveEntryModel(this))
    , recoveryRetryAfter_(host_.recoveryRetryAfter)
{
    connect(this, &LiveSession::recordingChanged, this, &LiveSession::liveIdleChanged);
    connect(this, &LiveSession::entriesChanged, this, &LiveSession::liveIdleChanged);
    connect(this, &LiveSession::partialChanged, this, &LiveSession::liveIdleChanged);
    lastGreeting_ = greeting();
}

LiveSession::~LiveSession()
{
    labelStop_.request_stop();
    diskStop_.request_stop();
}

void LiveSession::setRecording(bool on)
{
    if (std::exchange(recording_, on) != on)
        emit recordingChanged();
}

void LiveSession::setPaused(bool on)
{
    if (std::exchange(paused_, on) != on)
        emit pausedChanged();
}

void LiveSession::setStopping(bool on)
{
    if (std::exchange(stopping_, on) != on)
        emit stoppingChanged();
}

void LiveSession::setElapsed(qint64 seconds)
{
    if (std::exchange(elapsed_, seconds) != seconds)
        emit elapsedChanged();
}

void LiveSession::setAudioLevels(std::vector<float> levels)
{
    if (levels.empty() && audioLevels_.empty())
        return;
    audioLevels_ = std::move(levels);
    emit audioLevelsChanged();
}

void LiveSession::setEntries(std::vector<LiveEntry> entries)
{
    entries_->setEntries(std::move(entries));
    emit entriesChanged();
}

void LiveSession::setPartial(std::optional<TranscriptSegment> partial)
{
    if (partial == partial_)
        return;
    partial_ = std::move(partial);
    emit partialChanged();
}

void LiveSession::setShowTimestamps(bool on)
{
    if (std::exchange(showTimestamps_, on) != on)
        emit showTimestampsChanged();
}

void LiveSession::setSpeakerLabels(bool on)
{
    if (std::exchange(speakerLabels_, on) != on)
        emit speakerLabelsChanged();
}

void LiveSession::setUnusedSessionsFolder(const QString& folder)
{
    if (std::exchange(unusedSessionsFolder_, folder) != folder)
        emit unusedSessionsFolderChanged();
}

QVariantList LiveSession::audioLevelsValue() const
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(audioLevels_.size()));
    for (float level : audioLevels_)
        list.append(level);
    return list;
}

QVariant LiveSession::partialValue() const
{
    if (!partial_)
        return {};
    const TranscriptSegment& segment = *partial_;
    return QVariantMap{
        {QStringLiteral("kind"), QStringLiteral("segment")},
        {QStringLiteral("id"), segment.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("time"), segment.time},
        {QStringLiteral("speaker"), segment.speaker ? QVariant::fromValue<qint64>(*segment.speaker) : QVariant()},
        {QStringLiteral("text"), segment.text}};
}

std::vector<TranscriptSegment> LiveSession::liveSegments() const
{
    std::vector<TranscriptSegment> segments;
    for (const auto& entry : entries_->entries()) {
        if (const auto* segment = std::get_if<TranscriptSegment>(&entry))
            segments.push_back(*segment);
    }
    return segments;
}

bool LiveSession::isLiveIdle() const
{
    return !recording_ && entries_->entries().empty() && !partial_.has_value();
}

QString LiveSession::greeting() const
{
    return liveGreeting(context_.now().time().hour(), host_.userName ? host_.userName() : QString(), context_.strings());
}

QString LiveSession::engineFault() const
{
    return enginesFault_ ? errorText(*enginesFault_, context_.strings().language) : QString();
}

void LiveSession::setEnginesUnavailable(nerova::ErrorInfo why)
{
    enginesFault_ = std::move(why);
    emit engineFaultChanged();
}

void LiveSession::refreshGreeting()
{
    if (enginesFault_)
        emit engineFaultChanged(); // its words follow the language
    if (QString text = greeting(); text != lastGreeting_) {
        lastGreeting_ = std::move(text);
        emit greetingChanged();
    }
}

QString LiveSession::formatElapsed(qint64 seconds) const
{
    return lodra::formatElapsed(seconds);
}

QString LiveSession::elapsedText() const
{
    return formatElapsed(elapsed_);
}

QString LiveSession::labelFor(const std::optional<double>& start) const
{
    if (!start)
        return elapsedText();
    return elapsedLabel(*start);
}

void LiveSession::advanceElapsed(qint64 seconds)
{
    if (seconds == elapsed_)
        return;
    setElapsed(seconds);
    if (journal_)
        journal_->noteElapsed(elapsed_);
}

void LiveSession::toggleRecording()
{
    if (!recording_) {
        startSession();
        return;
    }
    if (engineFinished_) {
        // The engine ended by itself (or after an error): finish without
        // telling it to stop.
        setRecording(false);
        setPaused(false);
        appendPartialAsSegment();
        finishSession();
        return;
    }
    if (stopping_)
        return; // already draining
    // A disk in trouble was told as it began; the save that follows tells
    // what became of the record, once.
    stoppingRequested_ = true;
    setStopping(true);
    host_.engine().stop();
}

void LiveSession::startSession()
{
    if (waitingForModel_)
        return;
    // Without the engines no model can run: their fault, not the model's.
    if (enginesFault_) {
        context_.feedback.toast(engineFault());
        return;
    }
    // A model still on trial is waited for: the session starts with its
    // verdict (the engine would find no model to load yet).
    waitingForModel_ = true;
    const bool waits = host_.afterLiveModelTrial
        && host_.afterLiveModelTrial([self = QPointer<LiveSession>(this)](TrialVerdict verdict) {
               if (!self || !std::exchange(self->waitingForModel_, false) || self->recording_)
                   return;
               const L10n& t = self->context_.strings();
               switch (verdict) {
               case TrialVerdict::sound:
                   self->startSessionNow();
                   return;
               case TrialVerdict::damaged:
                   self->context_.feedback.toast(t.toastModelDamaged(self->host_.liveModelName()));
                   return;
               case TrialVerdict::undecided:
                   // The next press tries the model out again.
                   self->context_.feedback.toast(t.toastModelCheckTookLong(self->host_.liveModelName()));
                   return;
               }
           });
    if (!waits) {
        waitingForModel_ = false;
        startSessionNow();
    } else if (waitingForModel_) {
        context_.feedback.toast(context_.strings().toastModelChecking);
    }
}

void LiveSession::startSessionNow()
{
    host_.cancelDictation();
    markCount_ = 0;
    setElapsed(0);
    audioSeconds_ = 0.0;
    setEntries({});
    setPartial(std::nullopt);
    setAudioLevels({});
    engineFinished_ = false;
    stoppingRequested_ = false;
    audioClock_ = host_.engine().hasAudioClock();
    setStopping(false);
    setRecording(true);
    setPaused(false);
    host_.showLiveView();

    // The record's id is chosen now: it names the journal and the recording
    // that let a crash lose nothing of the session.
    sessionId_ = QUuid::createUuid();
    journal_.reset();
    // The recording of an earlier session is the engine's no more.
    const bool troubleBefore = diskTrouble();
    recordingFailing_ = false;
    if (!diskTrouble())
        diskWhy_ = {};
    if (troubleBefore != diskTrouble())
        emit diskTroubleChanged();
    LiveEngineContext context = host_.engineContext();
    const std::filesystem::path folder = host_.sessionsFolder ? host_.sessionsFolder() : std::filesystem::path();
    if (!folder.empty()) {
        SessionJournal::Options options;
        options.giveUp = diskStop_.get_token();
        options.faults = host_.journalFaults;
        options.diskTrouble = [self = QPointer<LiveSession>(this), id = sessionId_](bool failing, std::error_code why) {
            backOnMain(self, [id, failing, why](LiveSession& session) { session.noteJournalTrouble(id, failing, why); });
        };
        journal_ = std::make_unique<SessionJournal>(
            folder, SessionJournalHeader{sessionId_, context_.now(), host_.liveModelName(), context.modelID},
            std::move(options));
        journalDiscards_[sessionId_] = journal_->discarder();
        // No journal on the disk yet: a crash would lose the session, and
        // the user hears of it now (the journal is made again until it is).
        if (!journal_->created())
            noteJournalTrouble(sessionId_, true, journal_->creationError());
        // The audio is written for the record (kept audio) and for the
        // speaker labels; with neither it never touches the disk.
        if (journal_->created() && (host_.saveAudio() || host_.diarization()))
            context.recordingFile = sessionRecordingPath(folder, sessionId_);
    }
    recordingFile_ = context.recordingFile.value_or(std::filesystem::path());
    host_.engine().start(context, [self = QPointer<LiveSession>(this)](const LiveEvent& event) {
        if (self)
            self->handleEvent(event);
    });
}

void LiveSession::togglePause()
{
    if (!recording_)
        return;
    if (paused_) {
        setPaused(false);
        host_.engine().resume();
    } else {
        setPaused(true);
        host_.engine().pause();
    }
}

void LiveSession::addMark()
{
    if (!recording_)
        return;
    ++markCount_;
    LiveMark mark{markCount_, elapsedText(), QUuid::createUuid()};
    if (journal_)
        journal_->appendMark(mark, elapsed_);
    entries_->append(std::move(mark));
    emit entriesChanged();
}

void LiveSession::appendSegment(TranscriptSegment segment, std::optional<double> audioEnd)
{
    if (journal_)
        journal_->appendSegment(segment, elapsed_, audioEnd);
    entries_->append(std::move(segment));
    emit entriesChanged();
}

void LiveSession::appendPartialAsSegment()
{
    if (!partial_)
        return;
    appendSegment(*partial_);
    setPartial(std::nullopt);
}

void LiveSession::handleEvent(const LiveEvent& event)
{
    switch (event.kind) {
    // Labels are whole seconds of the session's audio: where the recognizer
    // heard the text begin when it says so, else the clock now.
    case LiveEvent::Kind::partial:
        if (partial_)
            setPartial(TranscriptSegment{QUuid::createUuid(), partial_->time, partial_->speaker, event.text});
        else
            setPartial(TranscriptSegment{QUuid::createUuid(), labelFor(event.start),
                                         event.speaker ? std::optional<std::int64_t>(*event.speaker) : std::nullopt,
                                         event.text});
        return;
    case LiveEvent::Kind::final: {
        std::optional<std::int64_t> speaker;
        if (event.speaker)
            speaker = *event.speaker;
        else if (partial_)
            speaker = partial_->speaker;
        const QString time = event.start ? labelFor(event.start) : partial_ ? partial_->time : elapsedText();
        appendSegment(TranscriptSegment{QUuid::createUuid(), time, speaker, event.text}, event.audioEnd);
        setPartial(std::nullopt);
        return;
    }
    case LiveEvent::Kind::level:
        if (event.audioSeconds && audioClock_ && recording_) {
            // The engine's audio is the session's clock: it starts with the
            // first captured audio, as the recording does.
            audioSeconds_ = std::max(audioSeconds_, *event.audioSeconds);
            advanceElapsed(secondOf(*event.audioSeconds));
        }
        if (!recording_ || paused_)
            return;
        audioLevels_.push_back(event.level);
        if (audioLevels_.size() > liveLevelHistory)
            audioLevels_.erase(audioLevels_.begin(),
                               audioLevels_.begin() + static_cast<std::ptrdiff_t>(audioLevels_.size() - liveLevelHistory));
        emit audioLevelsChanged();
        return;
    case LiveEvent::Kind::error:
        reportLiveError(context_.feedback, context_.strings(), event.failure, event.text);
        return;
    case LiveEvent::Kind::diskTrouble:
    case LiveEvent::Kind::diskRecovered:
        noteRecordingTrouble(event.kind == LiveEvent::Kind::diskTrouble, event.diskError);
        return;
    case LiveEvent::Kind::finished:
        engineFinished_ = true;
        if (leavingForRecovery_) {
            leaveForRecovery();
            return;
        }
        appendPartialAsSegment();
        // A session that ended by itself with nothing to show (its engine
        // failed to start, or no microphone) ends now: the toast says why,
        // and a screen waiting for words that cannot come would not.
        if (stoppingRequested_ || entries_->entries().empty()) {
            stoppingRequested_ = false;
            setStopping(false);
            setRecording(false);
            setPaused(false);
            finishSession();
        }
        return;
    }
}

void LiveSession::noteJournalTrouble(const QUuid& id, bool failing, std::error_code why)
{
    if (forgotten_.contains(id))
        return; // told before its delete, heard after it
    const bool before = diskTrouble();
    bool back = false;
    if (failing)
        failingJournals_.insert(id);
    else
        back = failingJournals_.erase(id) > 0;
    diskTroubleMayHaveChanged(before, why);
    // The disk takes writes again: records that could not be written (this
    // session's among them) are written now.
    if (back)
        records_.retryUnsaved();
}

void LiveSession::noteRecordingTrouble(bool failing, std::error_code why)
{
    const bool before = diskTrouble();
    const bool back = std::exchange(recordingFailing_, failing) && !failing;
    diskTroubleMayHaveChanged(before, why);
    if (back)
        records_.retryUnsaved();
}

void LiveSession::diskTroubleMayHaveChanged(bool before, std::error_code why)
{
    // A new cause while the trouble lasts is told too: its advice differs.
    const bool newCause = why && nerova::diskCauseOf(why) != nerova::diskCauseOf(diskWhy_);
    if (why)
        diskWhy_ = why;
    if (before == diskTrouble()) {
        if (diskTrouble() && newCause && recording_)
            context_.feedback.toast(sessionAtRiskText());
        return;
    }
    emit diskTroubleChanged();
    // Told at once while the session runs: it is only in memory until the
    // disk recovers. Once it has ended, its record's save tells (a record
    // written late says so), not this.
    if (!diskTrouble())
        diskWhy_ = {};
    if (recording_)
        context_.feedback.toast(diskTrouble() ? sessionAtRiskText() : context_.strings().toastSessionSafeAgain);
}

QString LiveSession::sessionAtRiskText() const
{
    return context_.strings().sessionAtRisk(nerova::diskCauseOf(diskWhy_).value_or(nerova::DiskCause::other));
}

void LiveSession::tick()
{
    // The clock stops once the engine has finished: a session that ended by
    // itself must not grow while it waits for the user to press stop.
    // An engine with an audio clock advances it as its audio comes instead.
    if (recording_ && !paused_ && !stopping_ && !engineFinished_ && !audioClock_)
        advanceElapsed(elapsed_ + 1);
    refreshGreeting();
}

void LiveSession::finishSession()
{
    QList<TranscriptRecord::Segment> segments;
    for (const LiveEntry& entry : entries_->entries()) {
        if (const auto* s = std::get_if<TranscriptSegment>(&entry))
            segments.append(TranscriptRecord::Segment{s->time, s->speaker, s->text});
    }
    const std::optional<SessionRecording> recording = host_.engine().takeRecording();
    // The journal closes once its last lines are written.
    std::unique_ptr<SessionJournal> journal = std::exchange(journal_, nullptr);
    const std::filesystem::path journalPath = journal ? journal->path() : std::filesystem::path();
    // The session's own file even when the engine kept nothing of it (the
    // disk took none of it): it goes with the journal.
    const std::filesystem::path recordingPath = recording ? recording->file : std::exchange(recordingFile_, {});
    if (segments.isEmpty()) {
        discardJournal(sessionId_);
        discardSessionFiles(journalPath, recordingPath);
        resetState();
        return;
    }
    TranscriptRecord record;
    record.id = sessionId_;
    const QDateTime now = context_.now();
    record.title = context_.strings().liveFile + QStringLiteral(" · ") + host_.timeLabel(now);
    record.date = now;
    // The length of the session's audio, rounded as every length is: its
    // recording's when it was kept (what the player plays), else what the
    // engine took by its clock, else the seconds the session's clock ran.
    if (recording)
        record.duration = roundedSeconds(recording->samples, nerova::recordingSampleRate);
    else if (audioClock_)
        record.duration = std::max<std::int64_t>(roundedSeconds(audioSeconds_), elapsed_);
    else
        record.duration = elapsed_;
    record.modelName = host_.liveModelName();
    record.origin = RecordOrigin::live;
    record.segments = std::move(segments);
    keepSegmentsWithin(record);

    // Listed and shown at once; the journal and the recording go only once
    // the record is on disk. Counted as pending work until then.
    const Leftovers leftovers{record.id, journalPath, recordingPath, recording ? recording->samples : 0,
                              host_.saveAudio(), host_.diarization(), false, true};
    // With its journal on disk, a record that could not be written is made
    // again at a later launch (the journal stays): the user hears it is kept.
    // Without one (no sessions folder in use), or while the disk refuses
    // it, it lasts only as long as this run unless it is written before.
    const bool kept = journal && !failingJournals_.contains(sessionId_);
    const RecordListing listing = kept ? RecordListing::keptUntilWritten : RecordListing::evenIfUnwritten;
    // A later launch that finds the journal without its record saves the
    // record as it was shown, and says it was saved late, not recovered.
    if (journal)
        journal->noteFinished(record);
    ++pendingWrites_;
    emit pendingWorkChanged();
    records_.save(record, listing,
                  [self = QPointer<LiveSession>(this), journal = std::shared_ptr<SessionJournal>(std::move(journal)),
                   leftovers, kept](std::error_code error) {
                      if (!self)
                          return;
                      // What follows the save, once the record is on disk.
                      auto saved = [self, journal, leftovers] {
                          // Deleted meanwhile (its delete was queued after this write).
                          if (self && self->forgotten_.contains(leftovers.recordId))
                              return;
                          if (journal)
                              journal->noteSaved();
                          if (self)
                              self->aftercare(leftovers);
                      };
                      if (!error) {
                          saved();
                      } else {
                          // Written when writes work again (or saved again by
                          // the user); the journal and the recording stay
                          // until then, held in memory meanwhile when the
                          // disk refuses them too.
                          qCWarning(lcLive).noquote()
                              << "[live] the session's record could not be saved:"
                              << QString::fromStdString(error.message())
                              << (kept ? "— its journal keeps it for a later launch, and it is saved once it can be"
                                       : "— it is held in memory, lost at quit unless it is saved before");
                          self->records_.whenWritten(leftovers.recordId, std::move(saved));
                      }
                      --self->pendingWrites_;
                      emit self->pendingWorkChanged();
                  });
    host_.openRecord(record);
    resetState();
}

void LiveSession::resetState()
{
    setEntries({});
    setPartial(std::nullopt);
    setAudioLevels({});
    setElapsed(0);
    markCount_ = 0;
}

void LiveSession::attachSessionAudio(const QString& fileName, const QUuid& recordId, Written written)
{
    auto dropAudio = [self = QPointer<LiveSession>(this), folder = host_.recordingsFolder(), fileName] {
        // Deleted while the recording was written.
        if (self)
            self->fileWork([folder, fileName] { deleteRecordingAudio(folder, fileName); });
    };
    std::optional<TranscriptRecord> record = records_.recordById(recordId);
    if (!record) {
        dropAudio();
        if (written)
            written(std::make_error_code(std::errc::no_such_file_or_directory));
        return;
    }
    record->audioFile = fileName;
    records_.save(*record, RecordListing::ifStillListed,
                  [self = QPointer<LiveSession>(this), recordId, dropAudio, written = std::move(written)](std::error_code error) {
                      if (error == std::errc::no_such_file_or_directory)
                          dropAudio();
                      else if (self)
                          emit self->audioAttached(recordId);
                      if (written)
                          written(error);
                  });
}

void LiveSession::applyLiveDiarization(const QUuid& recordId, const std::vector<nerova::SpeakerDiarizer::Turn>& turns,
                                       Written written)
{
    std::set<int> speakers;
    for (const auto& turn : turns)
        speakers.insert(turn.speaker);
    std::optional<TranscriptRecord> record;
    if (speakers.size() >= static_cast<std::size_t>(speakersNeeded))
        record = records_.recordById(recordId);
    if (!record) {
        if (written)
            written({});
        return;
    }
    const std::vector<nerova::SpeakerDiarizer::Turn> merged = mergeSpeakerTurns(turns);
    std::set<int> mergedSpeakers;
    for (const auto& turn : merged)
        mergedSpeakers.insert(turn.speaker);

    QList<TranscriptRecord::Segment> segments = record->segments;
    // The turns came from the engines' module: it is open.
    const nerova::NativeEngines& engines = nerova::nativeEngines();
    for (qsizetype j = 0; j < segments.size(); ++j) {
        const double start = static_cast<double>(parseElapsedSeconds(segments[j].time));
        const double next = j + 1 < segments.size() ? static_cast<double>(parseElapsedSeconds(segments[j + 1].time))
                                                    : static_cast<double>(record->duration);
        const double end = std::max(start + 1.0, next);
        if (auto speaker = engines.speaker(start, end, merged))
            segments[j].speaker = *speaker;
    }
    record->segments = std::move(segments);
    records_.save(*record, RecordListing::ifStillListed,
                  [self = QPointer<LiveSession>(this), recordId, count = static_cast<qint64>(mergedSpeakers.size()),
                   written = std::move(written)](std::error_code error) {
                      if (self && error != std::errc::no_such_file_or_directory) {
                          self->context_.feedback.toast(self->context_.strings().toastSpeakersLabeled(count));
                          emit self->speakersApplied(recordId);
                      }
                      if (written)
                          written(error);
                  });
}

namespace {

// Runs the event loop until `done()` or `until` passed; `done` is asked again
// after each change of the session's recording or pending work. Returns
// `done()`.
bool waitFor(LiveSession& session, const std::function<bool()>& done, const QDeadlineTimer& until)
{
    if (done() || until.hasExpired())
        return done();
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (done())
            loop.quit();
    };
    // Queued: the check runs once the step that emitted has finished
    // (the end of a session starts its recording only after it emitted).
    QObject::connect(&session, &LiveSession::recordingChanged, &loop, check, Qt::QueuedConnection);
    QObject::connect(&session, &LiveSession::pendingWorkChanged, &loop, check, Qt::QueuedConnection);
    timeout.start(std::chrono::milliseconds(until.remainingTime()));
    loop.exec();
    return done();
}

} // namespace

bool LiveSession::settleBeforeQuit(int timeoutMs, int finalsGraceMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    labelStop_.request_stop();
    waitingForModel_ = false; // a start that waits for the model's trial does not come
    if (recording_ && !engineFinished_ && !stopping_)
        toggleRecording(); // ask the engine for its last finals
    else if (recording_ && engineFinished_)
        toggleRecording(); // finish at once
    auto settled = [this] { return !recording_ && pendingWrites_ == 0; };

    // The last finals get a moment. A session whose journal is on the disk
    // then loses nothing by going without them: its recording holds the
    // audio, and the next launch transcribes what the journal lacks. (One
    // the disk refuses, or that was made late, may lack lines: that session
    // is saved with what it shows.)
    if (recording_ && journal_ && journal_->created() && !failingJournals_.contains(sessionId_)) {
        const QDeadlineTimer grace(std::min<qint64>(finalsGraceMs, deadline.remainingTime()));
        if (!waitFor(*this, [this] { return !recording_; }, grace) && recording_) {
            qCInfo(lcLive) << "[live] the session's last words come late; the next launch transcribes them";
            leavingForRecovery_ = true;
            host_.engine().giveUpRecognition();
        }
    }
    waitFor(*this, settled, deadline);
    if (recording_ && leavingForRecovery_) {
        // Its recording was never closed (a disk that refuses it): what
        // the disk took stays, with the journal, for the next launch.
        qCWarning(lcLive) << "[live] quitting before the session's recording was closed";
        leaveForRecovery();
        return false;
    }
    if (recording_) {
        // No journal to come back to, and the engine is not done: the
        // session is saved with the text it has.
        qCWarning(lcLive) << "[live] quitting before the session's last words came; it is saved without them";
        stoppingRequested_ = false;
        setStopping(false);
        setRecording(false);
        setPaused(false);
        appendPartialAsSegment();
        finishSession();
    }
    if (!settled())
        qCWarning(lcLive) << "[live] quitting before the session's record or recording was written";
    return settled();
}

void LiveSession::forgetSession(const QUuid& id)
{
    if (id.isNull() || ((recording_ || stopping_) && id == sessionId_))
        return; // a running session has no record yet
    forgotten_.insert(id);
    discardJournal(id);
    // The engine's last session may still be writing its recording.
    if (const auto folder = host_.sessionsFolder ? host_.sessionsFolder() : std::filesystem::path(); !folder.empty())
        host_.engine().abandonRecording(sessionRecordingPath(folder, id));
    // Its disk is no trouble of the user's any more; nothing is told of it,
    // least of all that it was saved.
    const bool before = diskTrouble();
    failingJournals_.erase(id);
    if (before != diskTrouble())
        emit diskTroubleChanged();
}

void LiveSession::discardJournal(const QUuid& id)
{
    if (const auto it = journalDiscards_.find(id); it != journalDiscards_.end()) {
        it->second.request_stop();
        journalDiscards_.erase(it);
    }
}

void LiveSession::leaveForRecovery()
{
    leavingForRecovery_ = false;
    stoppingRequested_ = false;
    // The recording is closed, and stays beside the journal. The journal's
    // last lines are written as it goes, off this thread (a failing disk
    // holds it up until the session goes).
    host_.engine().takeRecording();
    if (journal_)
        dropInBackground(std::move(journal_));
    setStopping(false);
    setRecording(false);
    setPaused(false);
    resetState();
    qCInfo(lcLive) << "[live] the session is left to the next launch";
}

} // namespace lodra
