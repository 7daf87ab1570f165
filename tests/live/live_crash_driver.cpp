// A live session in a process of its own, for the tests that kill it: the
// application's store over the test's data folder (records, recordings,
// session journals), the real live engine on the harness's virtual
// microphone with PocketSphinx pinned to a few sentences by a grammar, and a
// trace on standard output, one line per fact, flushed at once.
//
//   live_crash_driver <data folder> [--hold-drain] [--hold-feed] [--whisper <ggml model file>]
//
// The store starts as the program's does: it recovers what an earlier
// process left and prints "recovered <n>"; once what follows the recovery is
// done, every record ("record …") and "settled". Every toast prints
// "toast …". "ready" comes first. Commands on standard input, one per
// line: "start" (the record button), "stop" (the stop button), "quit".
// While a session runs it prints "levels" once the microphone delivers,
// "heard <samples> <text>" when a final leaves the recognizer (after that
// many samples went in), "final <text>" when the store has the segment, and
// "stopping" when the stop was pressed, "finished" when the session is over.
// With --hold-drain the recognizer never sees the end of its audio after a
// stop: it prints "draining" and waits there, as a session does during its
// last flush. With --hold-feed the recognizer hears nothing until the
// stop, then the whole session at once: every segment comes in the last
// flush, as on a machine too busy for the recognizer to keep up with the
// speech, however fast this one is. With --whisper the live model is Whisper with that model file
// (installed as the catalog's "base"), instead of the system recognizer.
// More commands: "list" prints every record, then "listed"; "fault <write
// or sync> <ENOSPC or EIO>" makes the disk refuse that call to the journals
// and the recordings, "fault off" lets it through again.
// The backend's header before any Qt header (it has a member named like
// Qt's `emit`).
#include "Nerova/engines/whisper_stream_backend.h"

#include "Lodra/app/app_store.h"
#include "Lodra/core/settings.h"
#include "Lodra/live/microphone_live_engine.h"
#include "grammar_recognizer.h"
#include "tracing_backend.h"

#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

using namespace lodra;

namespace {

void say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Holds the recognizer's input. `drain`: the audio goes on, but after its
// end the input stays open until the stream is dropped, so the session
// stays in its last flush. `feed`: nothing goes on until the audio ends,
// then all of it, so the session's whole text is left to its last flush.
class HeldInput final : public nerova::TranscriptionEngine {
public:
    enum class Hold { drain, feed };
    HeldInput(std::shared_ptr<nerova::TranscriptionEngine> inner, Hold hold)
        : inner_(std::move(inner))
        , hold_(hold)
    {
    }
    using nerova::TranscriptionEngine::transcribe;
    nerova::EventStream transcribe(nerova::AudioStream audio, const nerova::TranscriptionOptions& options) override
    {
        nerova::AudioStream held = nerova::spawnStream<nerova::AudioChunk>(
            [audio = std::move(audio), hold = hold_](const nerova::Sender<nerova::AudioChunk>& out) mutable {
                std::vector<nerova::AudioChunk> kept;
                while (auto chunk = audio.next(out.stopToken())) {
                    if (hold == Hold::feed)
                        kept.push_back(std::move(*chunk));
                    else if (!out.send(std::move(*chunk)))
                        return;
                }
                for (auto& chunk : kept)
                    if (!out.send(std::move(chunk)))
                        return;
                if (hold == Hold::feed)
                    return;
                say("draining");
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock lock(mutex);
                never.wait(lock, out.stopToken(), [] { return false; });
            });
        return inner_->transcribe(std::move(held), options);
    }

private:
    std::shared_ptr<nerova::TranscriptionEngine> inner_;
    Hold hold_;
};

std::string recordLine(const TranscriptRecord& r)
{
    std::string texts;
    for (const auto& s : r.segments)
        texts += (texts.empty() ? "" : " / ") + s.text.toStdString();
    return "record " + r.id.toString(QUuid::WithoutBraces).toStdString() + "|" + r.title.toStdString() + "|"
        + std::to_string(r.duration) + "|" + (r.audioFile ? r.audioFile->toStdString() : "-") + "|" + texts;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: live_crash_driver <data folder> [--hold-drain]\n");
        return 2;
    }
    const QString data = args.at(1);
    const bool holdDrain = args.contains(QStringLiteral("--hold-drain"));
    const bool holdFeed = args.contains(QStringLiteral("--hold-feed"));
    const qsizetype whisperAt = args.indexOf(QStringLiteral("--whisper"));
    const QString whisperModel = whisperAt > 0 && whisperAt + 1 < args.size() ? args.at(whisperAt + 1) : QString();

    // The disk as the test has it fail: which call, with which error.
    auto failWrites = std::make_shared<std::atomic<int>>(0);
    auto failSyncs = std::make_shared<std::atomic<int>>(0);
    const nerova::DiskFaults faults = [failWrites, failSyncs](nerova::DiskCall call) {
        switch (call) {
        case nerova::DiskCall::write: return failWrites->load();
        case nerova::DiskCall::sync: return failSyncs->load();
        case nerova::DiskCall::create: break;
        }
        return 0;
    };

    auto trace = std::make_shared<test::WorkerTrace>();
    trace->onEntry = [](const test::WorkerTrace::Entry& e) {
        if (e.event.isFinal())
            say("heard " + std::to_string(e.samplesHeard) + " " + e.event.result.text);
    };
    MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
    auto traced = [trace, holdDrain, holdFeed](std::shared_ptr<nerova::TranscriptionEngine> backend)
        -> MicrophoneLiveEngine::Backend {
        if (holdFeed)
            backend = std::make_shared<HeldInput>(backend, HeldInput::Hold::feed);
        if (holdDrain)
            backend = std::make_shared<HeldInput>(backend, HeldInput::Hold::drain);
        return std::make_shared<test::TracingBackend>(backend, trace);
    };
    parts.recognizers.makeSystemSpeech = [traced] { return traced(test::grammarRecognizer()); };
    // Whisper on one thread, as on a busy two-core machine: the last flush of
    // a session takes its time.
    nerova::WhisperTuning oneThread;
    oneThread.threads = 1;
    auto makeWhisper = [oneThread](const std::filesystem::path& folder, const std::string& language,
                                   const std::optional<std::string>& prompt) -> Recognizer {
        return std::make_shared<nerova::WhisperStreamBackend>(folder, language, prompt, oneThread);
    };
    parts.recognizers.makeWhisper = [traced, makeWhisper](const std::filesystem::path& folder,
                                                          const std::string& language,
                                                          const std::optional<std::string>& prompt) {
        return traced(makeWhisper(folder, language, prompt));
    };
    parts.recordingFaults = faults;

    AppStoreOptions options;
    const QString settingsFile = data + QStringLiteral("/settings.json");
    if (!whisperModel.isEmpty()) {
        // Installed as the catalog's Whisper Base (a hard link: it is large).
        const std::filesystem::path folder = std::filesystem::path(data.toStdString()) / "Models" / "openai_whisper-base";
        std::filesystem::create_directories(folder);
        std::error_code ec;
        if (!std::filesystem::exists(folder / "ggml-base.bin")) {
            std::filesystem::create_hard_link(whisperModel.toStdString(), folder / "ggml-base.bin", ec);
            if (ec)
                std::filesystem::copy_file(whisperModel.toStdString(), folder / "ggml-base.bin");
        }
    }
    if (!QFile::exists(settingsFile))
        std::ofstream(settingsFile.toStdString())
            << R"({"lodra.diarization": false, "lodra.saveAudio": true, "lodra.language": "en", "lodra.liveModelID": ")"
            << (whisperModel.isEmpty() ? "apple-speech" : "base") << R"(", "lodra.onboarding.done": true})";
    options.settings = std::make_shared<JsonFileSettings>(settingsFile);
    options.dataRoot = data;
    options.documentsDir = data;
    options.engine = std::make_unique<MicrophoneLiveEngine>(std::move(parts));
    options.services.sessionDiskFaults = faults;
    // The rest of a cut session is transcribed as the session would have,
    // and as the program does it: however long a decode takes.
    nerova::WhisperTuning patient = oneThread;
    patient.watchdog = std::nullopt;
    options.services.makeRecoveryRecognizer = [patient](const RecognizerRequest& request) -> Recognizer {
        if (request.modelID == systemRecognizerID)
            return test::grammarRecognizer();
        RecognizerParts recovery = RecognizerParts::forRecovery();
        recovery.makeWhisper = [patient](const std::filesystem::path& folder, const std::string& language,
                                         const std::optional<std::string>& prompt) -> Recognizer {
            return std::make_shared<nerova::WhisperStreamBackend>(folder, language, prompt, patient);
        };
        return makeRecognizer(request, recovery);
    };
    AppStore store(std::move(options));

    QObject::connect(store.toaster(), &Toaster::changed, [&store] {
        if (store.toaster()->visible())
            say("toast " + store.toaster()->text().toStdString());
    });
    // Once the recovery and what follows it (the audio, the clean-up) are
    // done: every record, then "settled".
    bool recovered = false;
    bool settled = false;
    auto settle = [&] {
        if (!recovered || settled || store.live()->pendingWork() > 0)
            return;
        settled = true;
        for (const auto& r : store.records()->records())
            say(recordLine(r));
        say("settled");
    };
    QObject::connect(store.live(), &LiveSession::recoveryDone, [&](int n) {
        say("recovered " + std::to_string(n));
        recovered = true;
        settle();
    });
    QObject::connect(store.live(), &LiveSession::pendingWorkChanged, settle);
    bool levels = false;
    QObject::connect(store.live(), &LiveSession::audioLevelsChanged, [&] {
        if (!levels && !store.live()->audioLevels().empty()) {
            levels = true;
            say("levels");
        }
    });
    std::size_t segments = 0;
    QObject::connect(store.live(), &LiveSession::entriesChanged, [&] {
        const auto all = store.live()->liveSegments();
        for (; segments < all.size(); ++segments)
            say("final " + all[segments].text.toStdString());
        if (all.empty())
            segments = 0;
    });
    QObject::connect(store.live(), &LiveSession::recordingChanged, [&] {
        if (!store.live()->recording())
            say("finished");
    });
    QObject::connect(store.live(), &LiveSession::stoppingChanged, [&] {
        if (store.live()->stopping())
            say("stopping");
    });

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command) || command == "quit") {
            QCoreApplication::quit();
            return;
        }
        std::istringstream words(command);
        std::string verb, call, error;
        words >> verb >> call >> error;
        if (command == "start" && !store.live()->recording())
            store.live()->toggleRecording();
        else if (command == "stop" && store.live()->recording())
            store.live()->toggleRecording();
        else if (command == "list") {
            for (const auto& r : store.records()->records())
                say(recordLine(r));
            say("listed");
        } else if (verb == "fault") {
            const int code = error == "ENOSPC" ? ENOSPC : error == "EIO" ? EIO : 0;
            if (call == "off") {
                *failWrites = 0;
                *failSyncs = 0;
            } else {
                (call == "sync" ? *failSyncs : *failWrites) = code;
            }
            say("fault " + call);
        }
    });
    say("ready");
    const int status = QCoreApplication::exec();
    store.live()->settleBeforeQuit(15000);
    return status;
}
