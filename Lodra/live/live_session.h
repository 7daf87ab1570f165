#pragma once
// A live transcription session: the record/pause/mark controls, the engine's
// events turned into the live screen's rows, and at the end one saved
// transcript record with, in the background, its kept recording and speaker
// labels. The application store owns one and hands it to the screens as its
// `live` object; the live screen reads everything it shows from here.
//
// While it runs, a session keeps a journal of what it finalised and has the
// engine write its audio, both in the sessions folder, so that a session cut
// short by a crash becomes a record at the next launch (recoverUnfinished).
//
// Main thread only. Two pieces of work run in the background after a
// session: turning the recording into the record's audio file and diarizing
// it; both hand their result back to the main thread and read the record
// fresh by id there, so they compose in either order and do nothing for a
// record deleted meanwhile. Once both are done the journal and the session's
// recording are removed.
#include "Lodra/core/feature_context.h"
#include "Lodra/core/l10n.h"
#include "Lodra/recognition/live_engine.h"
#include "Lodra/live/live_entry_model.h"
#include "Lodra/live/live_entry.h"
#include "Lodra/live/session_journal.h"
#include "Lodra/recognition/recognizer.h"
#include "Lodra/recognition/speaker_separation.h"
#include "Lodra/recognition/trial_verdict.h"
#include "Lodra/records/record_write_port.h"
#include "Lodra/records/transcript_record.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <system_error>
#include <vector>

namespace lodra {

struct UnfinishedSession;

// At most this many input levels are kept for the meter.
inline constexpr std::size_t liveLevelHistory = 320;
// Recordings of at most this many samples (5 s) get no speaker labels.
inline constexpr std::size_t liveDiarizationMinSamples = 80'000;

// What a session needs of the application around it.
struct LiveSessionHost {
    std::function<LiveTranscriptionEngine&()> engine;
    std::function<LiveEngineContext()> engineContext;
    // Cancels a running dictation (it shares the engine).
    std::function<void()> cancelDictation;
    std::function<void()> showLiveView;
    // The catalog name of the live model.
    std::function<QString()> liveModelName;
    // The relative time label of a date ("Today 14:05").
    std::function<QString(const QDateTime&)> timeLabel;
    // The signed-in user's name for the greeting; empty: a guest.
    std::function<QString()> userName;
    std::function<bool()> saveAudio;
    std::function<bool()> diarization;
    std::function<std::filesystem::path()> recordingsFolder;
    // Where running sessions keep their journals and recordings ("Sessions"
    // beside Records); none: sessions keep neither.
    std::function<std::filesystem::path()> sessionsFolder;
    // Where the record files are ("Records"): a recovered session whose
    // name is taken there gets another id.
    std::function<std::filesystem::path()> recordsFolder;
    // When the live model is still being tried out: calls `then` (main
    // thread) with the verdict once its trial has ended, maybe before it
    // returns, and returns true; false when there is nothing to wait for.
    // Empty: never waits.
    std::function<bool(std::function<void(TrialVerdict)> then)> afterLiveModelTrial;
    // The recognizer that transcribes the audio a session cut short had not
    // transcribed yet, for the model id its journal names: answers once, on
    // the main thread, with none when that model cannot run (not installed,
    // or its trial failed), and then with the verdict `undecided` when that
    // is not known yet (its trial ran out of time). Empty: such audio is not
    // transcribed.
    std::function<void(const QString& modelID, std::function<void(Recognizer, TrialVerdict)> answer)>
        recoveryRecognizer;
    // How long a recovery put off by an undecided trial waits before it is
    // tried again in this run (doubled each time it is put off again, up to
    // an hour).
    std::chrono::milliseconds recoveryRetryAfter{std::chrono::minutes(5)};
    // Test seam: the disk failures the journals meet.
    nerova::DiskFaults journalFaults;
    std::function<void(const TranscriptRecord&)> openRecord;
    std::shared_ptr<DiarizerFactory> diarizers;
    std::function<std::optional<DiarizerModelFiles>()> diarizerModels;
};

class LiveSession final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
    Q_PROPERTY(qint64 elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QVariantList audioLevels READ audioLevelsValue NOTIFY audioLevelsChanged)
    // The live transcript: final segments and marks (roles kind, entryId,
    // time, speaker, text, n).
    Q_PROPERTY(lodra::LiveEntryModel* entries READ entriesModel CONSTANT)
    Q_PROPERTY(QVariant partial READ partialValue NOTIFY partialChanged)
    // The ready screen's line: the part of the day and the user's name.
    Q_PROPERTY(QString greeting READ greeting NOTIFY greetingChanged)
    // Nothing recorded and nothing on screen: the ready layout shows.
    Q_PROPERTY(bool isLiveIdle READ isLiveIdle NOTIFY liveIdleChanged)
    // The disk refuses what a session writes (its journal or its
    // recording): it is held in memory and tried again meanwhile.
    Q_PROPERTY(bool diskTrouble READ diskTrouble NOTIFY diskTroubleChanged)
    // The sessions a crash cut short are being recovered (recoverUnfinished
    // until recoveryDone): their records are not listed yet.
    Q_PROPERTY(bool recovering READ recovering NOTIFY recoveringChanged)
    // How the transcript rows look (not saved).
    Q_PROPERTY(bool showTimestamps READ showTimestamps WRITE setShowTimestamps NOTIFY showTimestampsChanged)
    Q_PROPERTY(bool speakerLabels READ speakerLabels WRITE setSpeakerLabels NOTIFY speakerLabelsChanged)
    // The sessions folder Lodra does not use (another user's, open to all
    // writes, a link): sessions keep no recording and a crash loses them.
    // "" while it is used.
    Q_PROPERTY(QString unusedSessionsFolder READ unusedSessionsFolder NOTIFY unusedSessionsFolderChanged)
    // The engines cannot be loaded (a library of theirs missing or
    // damaged): why, in the interface's language; "" while they can. No
    // session starts meanwhile: Start says why.
    Q_PROPERTY(QString engineFault READ engineFault NOTIFY engineFaultChanged)

public:
    // `context`: the texts, the toasts and the sound settings, the clock.
    // `records`: where the session's records are saved; it outlives the
    // session.
    LiveSession(LiveSessionHost host, FeatureContext context, RecordWritePort& records, QObject* parent = nullptr);
    ~LiveSession() override;

    [[nodiscard]] bool recording() const { return recording_; }
    [[nodiscard]] bool paused() const { return paused_; }
    [[nodiscard]] bool stopping() const { return stopping_; }
    [[nodiscard]] bool engineFinished() const { return engineFinished_; }
    [[nodiscard]] qint64 elapsed() const { return elapsed_; }
    [[nodiscard]] const std::vector<float>& audioLevels() const { return audioLevels_; }
    [[nodiscard]] const std::vector<LiveEntry>& entries() const { return entries_->entries(); }
    [[nodiscard]] LiveEntryModel* entriesModel() const { return entries_; }
    [[nodiscard]] const std::optional<TranscriptSegment>& partial() const { return partial_; }
    [[nodiscard]] QVariantList audioLevelsValue() const;
    [[nodiscard]] QVariant partialValue() const;
    // The final segments on screen, marks left out.
    [[nodiscard]] std::vector<TranscriptSegment> liveSegments() const;
    [[nodiscard]] bool isLiveIdle() const;
    [[nodiscard]] bool diskTrouble() const { return !failingJournals_.empty() || recordingFailing_; }
    [[nodiscard]] bool recovering() const { return recovering_; }
    // Start was pressed while the live model is still being tried out: the
    // session starts once the trial ends.
    [[nodiscard]] bool waitingForModel() const { return waitingForModel_; }
    [[nodiscard]] QString greeting() const;
    // The greeting's user or language changed: re-reads it.
    void refreshGreeting();
    [[nodiscard]] bool showTimestamps() const { return showTimestamps_; }
    void setShowTimestamps(bool on);
    [[nodiscard]] bool speakerLabels() const { return speakerLabels_; }
    void setSpeakerLabels(bool on);
    // Recordings being written, labelling passes and clean-ups under way.
    [[nodiscard]] int pendingWork() const { return pendingWrites_ + pendingLabels_; }
    // The id the running (or last) session's record gets.
    [[nodiscard]] const QUuid& sessionId() const { return sessionId_; }
    [[nodiscard]] const QString& unusedSessionsFolder() const { return unusedSessionsFolder_; }
    [[nodiscard]] QString engineFault() const;
    // The engines' module could not be opened, for `why`.
    void setEnginesUnavailable(nerova::ErrorInfo why);
    void setUnusedSessionsFolder(const QString& folder);
    // The live page's "how to fix it": the notice of that folder again.
    Q_INVOKABLE void explainUnusedSessionsFolder() { emit unusedSessionsFolderExplanationAsked(); }

    // Plain writes, for the store's own setters.
    void setRecording(bool on);
    void setPaused(bool on);
    void setStopping(bool on);
    void setElapsed(qint64 seconds);
    void setAudioLevels(std::vector<float> levels);
    void setEntries(std::vector<LiveEntry> entries);
    void setPartial(std::optional<TranscriptSegment> partial);

    // The record/stop button: starts a session, asks the engine to stop, or
    // finishes a session whose engine already ended.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void addMark();
    // The elapsed-time text of whole seconds ("MM:SS", "H:MM:SS").
    Q_INVOKABLE QString formatElapsed(qint64 seconds) const;
    void handleEvent(const LiveEvent& event);
    // Once a second: the clock runs while recording, not paused, not
    // stopping, and the engine has not finished (an engine that reports
    // its audio drives the clock instead: whole seconds of the audio it
    // took); the greeting follows the hour.
    void tick();
    void finishSession();
    void resetState();

    // When the application quits: a running session is stopped, and the
    // engine's remaining finals, the record and the recording are waited
    // for, at most `timeoutMs` (the event loop runs meanwhile). Labelling
    // still under way is abandoned. A session whose last finals take longer
    // than `finalsGraceMs` is left to the next launch when its journal is on
    // the disk: the recognizer gives up, its recording is closed, and the
    // next launch recovers it, transcribing what the journal lacks; without
    // a journal it is waited for up to `timeoutMs`, and then saved with the
    // text it has. Returns whether everything was written; when not, the
    // session's journal and recording stay for the next launch.
    bool settleBeforeQuit(int timeoutMs, int finalsGraceMs = quitFinalsGraceMs);

    // The record of session `id` is being deleted: nothing of the session
    // is written from now on (its journal is discarded and its recording
    // abandoned, each removing what it made, wherever the disk left them),
    // what follows its save is not done, and its disk is told of no more.
    // The files already closed are the deleter's to remove.
    void forgetSession(const QUuid& id);
    // How long a quit waits for a session's last finals before it leaves
    // the session to the next launch.
    static constexpr int quitFinalsGraceMs = 3000;

    // At start-up, once the records are loaded: the sessions whose journals
    // are listed (taken before any session of this run started) become
    // records, with their audio and, when on, speaker labels. Audio past
    // the last segment of a journal is transcribed first; when that fails,
    // the session's files stay for the next launch, up to
    // maxRecoveryAttempts launches, and then its record is saved with its
    // recording, part of its text missing (at once when nothing can
    // transcribe it). A session whose model could not be tried out in time
    // (a busy computer) is no attempt: it is tried again in this run, after
    // recoveryRetryAfter, and the toast says when. One toast, once every session's outcome is known
    // (its recording written or not), says what became of them, counted
    // (L10n::toastRecovery). A
    // session whose record was saved before the crash only gets what it
    // still lacked. A session whose id is taken by anything else (a listed
    // record that is not its own, a file the record list skipped) becomes a
    // record under a new id; nothing there is replaced, nor any recording
    // that has the name of the one recovery writes. A session too long
    // for one record becomes several, and the toast says so. A journal that
    // cannot be read is set aside once and logged. A record that cannot be
    // saved keeps its files for the next launch. Ends with recoveryDone.
    void recoverUnfinished(std::vector<std::filesystem::path> journals);

    // The steps after a session, for the store and for tests. Each changes
    // the record as it is listed now (nothing for one deleted meanwhile)
    // and saves it; `written` runs once that write came back, with its
    // failure (no_such_file_or_directory: the record is not listed), or at
    // once when nothing is written.
    using Written = std::function<void(std::error_code notWritten)>;
    void attachSessionAudio(const QString& fileName, const QUuid& recordId, Written written = {});
    void applyLiveDiarization(const QUuid& recordId, const std::vector<nerova::SpeakerDiarizer::Turn>& turns,
                              Written written = {});

signals:
    void recordingChanged();
    void pausedChanged();
    void stoppingChanged();
    void elapsedChanged();
    void audioLevelsChanged();
    void entriesChanged();
    void partialChanged();
    void greetingChanged();
    void liveIdleChanged();
    void diskTroubleChanged();
    void recoveringChanged();
    void showTimestampsChanged();
    void speakerLabelsChanged();
    void unusedSessionsFolderChanged();
    void engineFaultChanged();
    void unusedSessionsFolderExplanationAsked();
    // The recording was attached or speakers applied (tests wait on these).
    void audioAttached(const QUuid& recordId);
    void speakersApplied(const QUuid& recordId);
    // A background step ended, whatever its outcome.
    void pendingWorkChanged();
    // recoverUnfinished is done: `recovered` sessions became new records.
    void recoveryDone(int recovered);

private:
    // What a session leaves once its record is saved.
    struct Leftovers {
        QUuid recordId;
        std::filesystem::path journal;
        std::filesystem::path recording; // the session's own file (may not exist)
        std::int64_t samples = 0;        // in the recording; 0: none
        bool attachAudio = false;        // the recording becomes the record's audio
        bool label = false;              // speaker labels afterwards
        // A session recovered at a launch: a file of its recording's name
        // may be anyone's, and stays as it is.
        bool recovered = false;
        // The next launch knows the record again by the session's journal
        // (its id and its texts): files a failed step still needs may stay
        // for that launch to finish the step.
        bool knownAgain = false;
        // Main thread, once the recording is the record's (or was not to
        // be): with why the disk did not take it, when it did not.
        std::function<void(std::optional<nerova::DiskCause> notWritten)> afterAudio;
    };
    struct Aftercare;
    struct Recovery;
    struct Adoption;
    void startSession();
    void startSessionNow();
    // At a quit, once the engine is done with a session whose last finals
    // came too late: nothing is saved, and the journal and the recording
    // stay for the next launch's recovery.
    void leaveForRecovery();
    void appendPartialAsSegment();
    void appendSegment(TranscriptSegment segment, std::optional<double> audioEnd = {});
    // A journal (by session id) or the recording started or stopped failing.
    // `why`: the system's error (nerova::diskErrorAt), worded by its cause.
    void noteJournalTrouble(const QUuid& id, bool failing, std::error_code why);
    void noteRecordingTrouble(bool failing, std::error_code why);
    void diskTroubleMayHaveChanged(bool before, std::error_code why);
    // The words of the disk's trouble, by the cause last told.
    [[nodiscard]] QString sessionAtRiskText() const;
    // Attaches the audio and labels the speakers, in the background, then
    // removes the session's files (kept when labelling was cut off by a
    // quit: the next launch labels again).
    void aftercare(Leftovers leftovers);
    void writeAudio(const std::shared_ptr<Aftercare>& care);
    void labelSpeakers(const std::shared_ptr<Aftercare>& care);
    void stepDone(const std::shared_ptr<Aftercare>& care);
    void discardSessionFiles(const std::filesystem::path& journal, const std::filesystem::path& recording);
    // The journal of session `id`, while its thread may still write: it
    // stops and removes its file.
    void discardJournal(const QUuid& id);
    // Runs `work` (files only) in the background, counted as pending work.
    void fileWork(std::function<void()> work);
    void adoptUnfinished(std::vector<UnfinishedSession> found);
    void transcribeRest(const std::shared_ptr<Recovery>& recovery, UnfinishedSession unfinished);
    // `lossy`: the audio past its journal could not be transcribed; the
    // record keeps the recording whatever the setting, and the toast says
    // part of the text is missing.
    void adoptOne(const std::shared_ptr<Recovery>& recovery, UnfinishedSession unfinished, bool lossy);
    // Saves the adoption's next record; once all are saved, its aftercare.
    void saveRecovered(const std::shared_ptr<Recovery>& recovery, const std::shared_ptr<Adoption>& adoption);
    void recoveredSaved(const std::shared_ptr<Recovery>& recovery, const std::shared_ptr<Adoption>& adoption,
                        std::error_code error);
    void recoveryStepDone(const std::shared_ptr<Recovery>& recovery);
    [[nodiscard]] QString elapsedText() const;
    // The label of a text that began at `start` seconds of the session's
    // audio; without one, the clock now.
    [[nodiscard]] QString labelFor(const std::optional<double>& start) const;
    void advanceElapsed(qint64 seconds);

    LiveSessionHost host_;
    FeatureContext context_;
    RecordWritePort& records_;
    LiveEntryModel* entries_;
    bool recording_ = false;
    bool paused_ = false;
    bool stopping_ = false;
    qint64 elapsed_ = 0;
    std::vector<float> audioLevels_;
    std::optional<TranscriptSegment> partial_;
    qint64 markCount_ = 0;
    bool engineFinished_ = false;
    bool stoppingRequested_ = false;
    bool audioClock_ = false; // the session's engine reports how much audio it took
    double audioSeconds_ = 0.0; // and how much it took so far, by that clock
    int pendingWrites_ = 0;
    int pendingLabels_ = 0;
    std::stop_source labelStop_;
    std::stop_source diskStop_; // ends the attempts of journals to write to a failing disk
    std::set<QUuid> failingJournals_;
    bool recordingFailing_ = false;
    std::error_code diskWhy_; // why the disk refuses them, as last told
    bool waitingForModel_ = false;
    bool recovering_ = false;
    std::chrono::milliseconds recoveryRetryAfter_; // the next wait of a recovery put off
    bool leavingForRecovery_ = false; // a quit gave up the session's last finals
    QUuid sessionId_;
    std::unique_ptr<SessionJournal> journal_; // the running session's
    // The running session's recording file, asked of the engine (none: not
    // recorded); it goes with the session's files, whatever the disk took.
    std::filesystem::path recordingFile_;
    // The journals of this run's sessions whose threads may still write,
    // by session: stopping one discards it.
    std::map<QUuid, std::stop_source> journalDiscards_;
    // Sessions whose records were deleted: nothing more is done for them.
    std::set<QUuid> forgotten_;
    QString lastGreeting_;
    bool showTimestamps_ = true;
    bool speakerLabels_ = true;
    QString unusedSessionsFolder_;
    std::optional<nerova::ErrorInfo> enginesFault_;
};

} // namespace lodra
