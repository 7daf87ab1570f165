#include "Lodra/app/test_driver.h"

#include "Lodra/app/app_store.h"
#include "Lodra/app/unsaved_at_quit.h"
#include "Lodra/dictation/dictation_service.h"
#include "Lodra/dictation/live_dictation_controller.h"
#include "Lodra/files/file_queue.h"
#include "Lodra/live/live_session.h"
#include "Lodra/records/record_library.h"

#include <QSocketNotifier>
#include <QUrl>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace lodra {
namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void command(AppStore& store, const QString& line)
{
    RecordLibrary& records = *store.records();
    if (line == QLatin1String("record")) {
        store.live()->toggleRecording();
    } else if (line == QLatin1String("dictate")) {
        store.dictation()->handleHotkeyTrigger();
    } else if (line.startsWith(QLatin1String("file "))) {
        store.files()->addFiles({QUrl::fromLocalFile(line.mid(5))});
    } else if (line == QLatin1String("save-again")) {
        if (const auto id = records.newestUnsaved(false))
            records.saveAgain(*id);
    } else if (line == QLatin1String("save-again-job")) {
        if (const auto id = store.files()->firstUnsavedJob())
            store.files()->saveAgain(*id);
    } else if (line == QLatin1String("delete")) {
        const auto all = records.all()->records();
        if (!all.empty()) {
            records.actions()->requestDelete(all.front()->id.toString(QUuid::WithoutBraces));
            records.actions()->deleteRecord();
        }
    } else if (line == QLatin1String("status")) {
        // One line, all of it as it stands at once: a test waiting for
        // several facts together never pieces them from lines said apart.
        const auto* dictation = dynamic_cast<const LiveDictationController*>(&store.dictation()->controller());
        say(QStringLiteral("status: records %1 unsaved %2 pending %3 recovering %4 entries %5 heard %6")
                .arg(records.count())
                .arg(records.unsavedCount())
                .arg(records.pendingWrites())
                .arg(store.live()->recovering() ? 1 : 0)
                .arg(store.live()->entries().size())
                .arg(dictation ? dictation->segments().size() : 0));
    } else if (line == QLatin1String("open-unsaved")) {
        if (const auto id = records.newestUnsaved(false))
            records.actions()->openRecordById(id->toString(QUuid::WithoutBraces));
    } else if (line == QLatin1String("quit")) {
        store.quitApplication();
    } else if (line == QLatin1String("history")) {
        store.showHistory();
    } else if (line == QLatin1String("stay")) {
        store.unsavedAtQuit()->answer(false);
    } else if (line == QLatin1String("quit-anyway")) {
        store.unsavedAtQuit()->answer(true);
    } else {
        say(QStringLiteral("unknown command: ") + line);
    }
}

} // namespace

void startTestDriver(AppStore& store)
{
    LiveSession& live = *store.live();
    RecordLibrary& records = *store.records();
    auto liveState = [&live, last = QString()]() mutable {
        const QString now = live.stopping() ? QStringLiteral("stopping")
                           : live.recording() ? QStringLiteral("recording")
                                              : QStringLiteral("idle");
        if (now != std::exchange(last, now))
            say(QStringLiteral("live: ") + now);
    };
    QObject::connect(&live, &LiveSession::recordingChanged, &store, liveState);
    QObject::connect(&live, &LiveSession::stoppingChanged, &store, liveState);
    // Once a session, when its microphone first delivers.
    QObject::connect(&live, &LiveSession::audioLevelsChanged, &store, [&live, heard = false]() mutable {
        if (live.audioLevels().empty()) {
            heard = false;
        } else if (!std::exchange(heard, true)) {
            say(QStringLiteral("live: hearing"));
        }
    });
    QObject::connect(&live, &LiveSession::entriesChanged, &store, [&live] {
        if (!live.liveSegments().empty())
            say(QStringLiteral("segments: %1").arg(live.liveSegments().size()));
    });
    auto unsaved = [&store, &records, last = QString()]() mutable {
        const FileQueue* files = store.files();
        const QString now = QStringLiteral("unsaved: %1 lost %2 jobs %3")
                                .arg(records.unsavedCount())
                                .arg(records.lostAtQuit())
                                .arg(files ? files->unsavedCount() : 0);
        if (now != std::exchange(last, now))
            say(now);
    };
    QObject::connect(&records, &RecordLibrary::unsavedChanged, &store, unsaved);
    QObject::connect(store.files(), &FileQueue::jobsChanged, &store, unsaved);
    QObject::connect(store.files(), &FileQueue::jobsChanged, &store, [&store, last = QString()]() mutable {
        const FileQueue& files = *store.files();
        if (files.count() == 0)
            return;
        const QModelIndex first = files.index(0);
        const QString now = QStringLiteral("job: %1 unsaved %2 %3")
                                .arg(files.data(first, FileQueue::StatusRole).toString())
                                .arg(files.data(first, FileQueue::UnsavedRole).toBool() ? 1 : 0)
                                .arg(files.data(first, FileQueue::FailureRole).toString());
        if (now != std::exchange(last, now))
            say(now);
    });
    auto page = [&records, last = QString()]() mutable {
        const QVariantMap shown = records.actions()->selectedRecordValue().toMap();
        if (shown.isEmpty())
            return;
        const QString now = QStringLiteral("page: unsaved %1 kept %2")
                                .arg(shown.value(QStringLiteral("unsaved")).toBool() ? 1 : 0)
                                .arg(shown.value(QStringLiteral("unsavedKept")).toBool() ? 1 : 0);
        if (now != std::exchange(last, now))
            say(now);
    };
    QObject::connect(records.actions(), &RecordActions::selectedRecordChanged, &store, page);
    QObject::connect(&records, &RecordLibrary::unsavedChanged, &store, page);
    QObject::connect(&records, &RecordLibrary::transcriptCountChanged, &store, [&records] {
        say(QStringLiteral("records: %1").arg(records.count()));
    });
    QObject::connect(store.unsavedAtQuit(), &UnsavedAtQuit::askingChanged, &store, [&store] {
        if (store.unsavedAtQuit()->asking())
            say(QStringLiteral("question: ") + store.unsavedAtQuit()->message());
    });
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &store);
    auto pending = std::make_shared<std::string>();
    QObject::connect(input, &QSocketNotifier::activated, &store, [&store, input, pending] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        pending->append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
            const QString line = QString::fromStdString(pending->substr(0, end)).trimmed();
            pending->erase(0, end + 1);
            if (!line.isEmpty())
                command(store, line);
        }
    });
    say(QStringLiteral("driver: ready"));
}

} // namespace lodra
