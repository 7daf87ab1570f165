#include "Lodra/app/input_commands.h"

#include "Lodra/app/app_store.h"
#include "Lodra/dictation/live_dictation_controller.h"

#include <QSocketNotifier>
#include <QUrl>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace lodra {
namespace {

void run(AppStore& store, const QString& line)
{
    RecordLibrary& records = *store.records();
    if (line == QLatin1String("record")) {
        store.live()->toggleRecording();
    } else if (line == QLatin1String("dictate")) {
        store.dictation()->handleHotkeyTrigger();
    } else if (line.startsWith(QLatin1String("add-file "))) {
        store.files()->addFiles({QUrl::fromLocalFile(line.mid(9))});
    } else if (line == QLatin1String("delete-newest")) {
        if (records.count() == 0)
            return;
        records.actions()->requestDelete(records.all()->at(0)->id.toString(QUuid::WithoutBraces));
        records.actions()->deleteRecord();
        // Said once the delete came back.
        auto said = std::make_shared<QMetaObject::Connection>();
        *said = QObject::connect(&records, &RecordLibrary::pendingWritesChanged, &records, [&records, said, line] {
            if (records.pendingWrites() != 0)
                return;
            QObject::disconnect(*said);
            std::printf("command: %s\n", line.toUtf8().constData());
            std::fflush(stdout);
        });
        return;
    } else if (line == QLatin1String("status")) {
        const auto* dictation = dynamic_cast<const LiveDictationController*>(&store.dictation()->controller());
        std::printf("status: records=%d unsaved=%d pending=%d recovering=%d entries=%d heard=%d\n", records.count(),
                    records.unsavedCount(), records.pendingWrites(), store.live()->recovering() ? 1 : 0,
                    static_cast<int>(store.live()->entries().size()),
                    dictation ? static_cast<int>(dictation->segments().size()) : 0);
        std::fflush(stdout);
        return;
    } else if (line == QLatin1String("remove-file-jobs")) {
        std::vector<QString> ids;
        for (const auto& job : store.files()->jobs())
            ids.push_back(job.id);
        for (const QString& id : ids)
            store.files()->cancelJob(id);
    } else {
        return;
    }
    std::printf("command: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

void takeCommandsFromInput(AppStore& store)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &store);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, &store, [&store, notifier, pending] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            notifier->setEnabled(false); // the end of the input
            return;
        }
        pending->append(buffer, n);
        for (qsizetype end; (end = pending->indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            run(store, line);
        }
    });
}

} // namespace lodra
