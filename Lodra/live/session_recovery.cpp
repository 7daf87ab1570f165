#include "Lodra/live/session_recovery.h"

#include "Lodra/core/atomic_file.h"
#include "Nerova/engines/audio_file_writer.h"
#include "Nerova/engines/native_engines.h"

#include <QFileInfo>

#include <algorithm>

namespace lodra {
namespace fs = std::filesystem;

std::vector<fs::path> listSessionJournals(const fs::path& folder)
{
    std::vector<fs::path> journals;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->path().extension() == ".journal" && it->is_regular_file(typeError))
            journals.push_back(it->path());
    }
    std::sort(journals.begin(), journals.end());
    return journals;
}

namespace {

QDateTime modified(const fs::path& file)
{
    const QFileInfo info(QString::fromStdString(file.string()));
    return info.exists() ? info.lastModified().toUTC() : QDateTime();
}

} // namespace

UnfinishedSession inspectUnfinishedSession(const fs::path& journal)
{
    UnfinishedSession session;
    session.journal = journal;
    session.recording = fs::path(journal).replace_extension(".m4a");
    try {
        session.contents = readSessionJournal(journal);
    } catch (const std::exception& e) {
        session.problem = e.what();
    }
    try {
        session.recordedSamples = nerova::nativeEngines().recordingSamples(session.recording);
    } catch (const nerova::Error&) {
        // Without the engines' module the recording cannot be read: the
        // journal's own time stands.
    }
    session.lastWritten = std::max(modified(journal), modified(session.recording));
    return session;
}

std::error_code setAsideUnreadable(const UnfinishedSession& session)
{
    const fs::path aside = session.journal.parent_path() / "Unreadable";
    if (auto error = createPrivateFolders(aside))
        return error;
    std::error_code ec;
    fs::rename(session.journal, aside / session.journal.filename(), ec);
    if (ec)
        return ec;
    std::error_code missing;
    if (fs::exists(session.recording, missing))
        fs::rename(session.recording, aside / session.recording.filename(), ec);
    return ec;
}

void removeSessionFiles(const fs::path& journal, const fs::path& recording)
{
    std::error_code ignored;
    // The recording first: a journal without its recording still recovers
    // the text, a recording without its journal recovers nothing.
    fs::remove(recording, ignored);
    fs::remove(journal, ignored);
}

TranscriptRecord recoveredRecord(const UnfinishedSession& session,
                                 const std::function<QString(const QDateTime&)>& titleFor)
{
    const SessionJournalContents& contents = *session.contents;
    TranscriptRecord record;
    record.id = contents.header.id;
    record.duration = std::max<qint64>(contents.elapsed,
                                       (session.recordedSamples + nerova::recordingSampleRate / 2)
                                           / nerova::recordingSampleRate);
    record.date = session.lastWritten.isValid() ? session.lastWritten
                                                : contents.header.started.addSecs(record.duration);
    record.title = titleFor(record.date);
    record.modelName = contents.header.modelName;
    record.origin = RecordOrigin::live;
    record.segments = QList<TranscriptRecord::Segment>(contents.segments.begin(), contents.segments.end());
    return record;
}

} // namespace lodra
