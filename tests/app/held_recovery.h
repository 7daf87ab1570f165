#pragma once
// A live session a crash cut short, left in a sessions folder, and a
// recognizer that holds its recovery where it transcribes the rest of the
// session's audio until the test lets it go: the recovery is under way for
// as long as the test needs.
#include "Lodra/app/app_services.h"
#include "Lodra/live/session_journal.h"
#include "Lodra/recognition/recognizer.h"
#include "Nerova/engines/native_engines.h"

#include <QDateTime>
#include <QUuid>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

namespace lodra::test {

// Where the rest of a recovered session's audio waits for the test: the
// recovery stays under way until the test opens it.
class RecoveryGate {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool reached()
    {
        std::lock_guard lock(mutex_);
        return reached_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// Hears "and the rest" in whatever it is given, once the gate opens.
class GatedRecognizer final : public nerova::TranscriptionEngine {
public:
    explicit GatedRecognizer(std::shared_ptr<RecoveryGate> gate) : gate_(std::move(gate)) {}
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions&) override
    {
        return nerova::spawnStream<nerova::TranscriptionEvent>(
            [audio = std::move(audio), gate = gate_](const nerova::Sender<nerova::TranscriptionEvent>& out) mutable {
                gate->pass();
                while (audio.next()) {
                }
                out.send(nerova::TranscriptionEvent::final({"and the rest", {}, std::nullopt}));
            });
    }

private:
    std::shared_ptr<RecoveryGate> gate_;
};

// Leaves in `sessions` a session cut short after its first words, begun at
// `started`, with three seconds of recording its journal has not
// transcribed; its id.
inline QUuid leaveCutShortSession(const std::filesystem::path& sessions, const QDateTime& started)
{
    const QUuid id = QUuid::createUuid();
    {
        SessionJournal journal(sessions, {id, started.toUTC(), QStringLiteral("System Speech"), systemRecognizerID});
        journal.appendSegment({QUuid::createUuid(), QStringLiteral("00:00"), std::nullopt, QStringLiteral("first words")},
                              1, 1.0);
    } // written whole once the journal is gone
    auto recording = nerova::nativeEngines().writeRecording(sessionRecordingPath(sessions, id), {});
    const std::vector<float> quiet(16000 * 3, 0.0F);
    recording->append(quiet); // left unfinished, as a crash leaves it
    return id;
}

// The recovery of the program made with `services` transcribes with a
// GatedRecognizer behind `gate`.
inline void holdRecoveryAt(AppServices& services, const std::shared_ptr<RecoveryGate>& gate)
{
    services.makeRecoveryRecognizer = [gate](const RecognizerRequest&) { return std::make_shared<GatedRecognizer>(gate); };
}

} // namespace lodra::test
