// The store's side of file transcription: the queue's view of the settings,
// the model library and the records. The queue itself lives in Lodra/files.
#include "Lodra/app/app_store.h"

namespace lodra {

namespace {
const nerova::SpeechModelID segmentationModel("diar-segmentation");
const nerova::SpeechModelID embeddingModel("diar-embedding");
} // namespace

std::optional<DiarizerModelFiles> AppStore::diarizerModelFiles() const
{
    return lodra::diarizerModelFiles(modelLibrary_->location(segmentationModel),
                                     modelLibrary_->location(embeddingModel));
}

std::unique_ptr<FileQueue> AppStore::makeFileQueue()
{
    FileQueueHost host;
    host.settings = [this] {
        FileJobSettings s;
        s.modelID = fileModelID_;
        s.modelName = QString::fromStdString(catalogEntry(fileModelID_).name);
        s.engine.modelID = fileModelID_;
        s.engine.folder = modelLibrary_->location(nerova::SpeechModelID(fileModelID_.toStdString()));
        s.engine.language = language_;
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
