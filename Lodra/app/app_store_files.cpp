// The store's side of file transcription: the queue's view of the settings,
// the models and the records. The queue itself lives in Lodra/files.
#include "Lodra/app/app_store.h"

namespace lodra {

std::unique_ptr<FileQueue> AppStore::makeFileQueue()
{
    FileQueueHost host;
    host.settings = [this] {
        FileJobSettings s;
        s.modelID = fileModelID();
        s.modelName = QString::fromStdString(catalogEntry(s.modelID).name);
        s.engine.modelID = s.modelID;
        s.engine.folder = models_->location(s.modelID);
        s.engine.language = language();
        s.engine.punctuationModel = punctuationModelPath();
        s.smartPunct = smartPunct_;
        s.diarization = diarization_;
        if (diarization_)
            s.diarizerModels = diarizerModelFiles();
        return s;
    };
    host.ensureDiarizationModels = [this] { ensureDiarizationModels(false); };
    host.showToast = [this](const QString& text) { showToast(text); };
    host.strings = [this]() -> const L10n& { return strings(); };
    host.showFiles = [this] { setView(AppView::files); };
    host.saveRecord = [this](const TranscriptRecord& record) { return saveNewRecord(record); };
    host.now = [this] { return now(); };
    host.notifyDone = [this] { return notifyDone_; };
    FileEngineMaker engines = services_.makeFileEngine ? services_.makeFileEngine : FileEngineMaker(chooseFileEngine);
    return std::make_unique<FileQueue>(std::move(host), std::move(engines), services_.notifier, diarizers_);
}

} // namespace lodra
