#pragma once
// The recognition models as the application manages them: the library of
// installed and downloading models, the trial run every installed model
// passes before this process loads it, the live and file model choices, and
// the lists the settings page, the onboarding and the model menus show.
//
// Main thread only. The library's work hops back to this thread through the
// event loop; callbacks hold the center through a QPointer and do nothing
// once it is gone. Destroying the center stops the running downloads.
#include "Lodra/core/feature_context.h"
#include "Lodra/core/l10n.h"
#include "Lodra/core/settings.h"
#include "Lodra/core/ui_language.h"
#include "Lodra/recognition/live_engine.h"
#include "Lodra/recognition/model_catalog.h"
#include "Lodra/models/model_list_model.h"
#include "Lodra/models/model_probe_runner.h"
#include "Lodra/models/model_row.h"
#include "Lodra/models/model_verdict_cache.h"
#include "Lodra/recognition/recognizer.h"
#include "Lodra/recognition/speaker_separation.h"
#include "Lodra/recognition/trial_verdict.h"
#include "Nerova/models/model_downloading.h"
#include "Nerova/models/model_library.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lodra {

// Whether an installed model may be loaded in this process: unneeded (no
// trial applies: the system's recognizer, not installed, trials off),
// unchecked, checking (its trial runs), sound or damaged.
enum class ModelCheck { unneeded, unchecked, checking, sound, damaged };

struct ModelCenterOptions {
    // The application folder: "Models" and "Staging" sit inside it.
    std::filesystem::path dataRoot;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<nerova::ModelDownloading> downloader;
    // The program that tries a model out in a child process; empty: no
    // trial runs (every installed model counts as sound).
    QString probeProgram;
    std::chrono::milliseconds probeTimeout{90'000};
    // Where the models shipped with the application are (the catalog's
    // lookup when not given).
    std::optional<BundledLocations> bundled;
};

// What the center asks of the application. Called on the main thread.
struct ModelCenterHost {
    // Smart punctuation is on (the punctuation model is then wanted).
    std::function<bool()> smartPunct;
    // The live model and the punctuation model it may use passed their
    // trials: warm the live engine up for it unless a session runs.
    std::function<void()> warmLiveModel;
    // A model just installed and found sound: warm the live engine up for
    // it (in `folder`) unless a session runs.
    std::function<void(const QString& id, const std::filesystem::path& folder)> warmInstalledModel;
};

class ModelCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // The model id of the system recognizer.
    Q_PROPERTY(QString systemModelID READ systemModelID CONSTANT)
    Q_PROPERTY(QString liveModelID READ liveModelID NOTIFY liveModelIDChanged)
    Q_PROPERTY(QString fileModelID READ fileModelID NOTIFY fileModelIDChanged)
    // The ids the model menus offer (kept, not rebuilt per read).
    Q_PROPERTY(QStringList readyModelOptions READ readyModelOptionIds NOTIFY modelStatesChanged)
    Q_PROPERTY(QStringList experimentalModelOptions READ experimentalModelOptionIds NOTIFY modelStatesChanged)
    Q_PROPERTY(QString storageLabel READ storageLabel NOTIFY storageLabelChanged)
    // The settings page's model rows and the onboarding's engines.
    Q_PROPERTY(lodra::ModelListModel* modelList READ modelList CONSTANT)
    Q_PROPERTY(lodra::ModelListModel* engineChoices READ engineChoices CONSTANT)

public:
    // `context`: the texts (the language it starts in; see setLanguage) and
    // the toasts.
    ModelCenter(ModelCenterOptions options, ModelCenterHost host, FeatureContext context, QObject* parent = nullptr);
    ~ModelCenter() override;

    // ---- install states ----
    [[nodiscard]] nerova::ModelLibrary& library() { return *library_; }
    [[nodiscard]] const std::map<QString, nerova::ModelInstallState>& states() const { return states_; }
    // The state of a model; notInstalled when none is recorded.
    [[nodiscard]] nerova::ModelInstallState installState(const QString& id) const;
    // The folder of an installed model.
    [[nodiscard]] std::optional<std::filesystem::path> location(const QString& id) const;
    // Every model's state for QML: kind (also checking and damaged), progress,
    // location, sizeBytes, isBundled, message.
    [[nodiscard]] QVariantMap statesValue() const;
    // Reads the library's states; announces a change.
    void refreshStates();
    void handleLibraryEvent(const nerova::ModelLibraryEvent& event);

    // ---- trial runs ----
    // An installed model is loaded in this process only once a trial run in
    // a child process has passed (or a remembered one still matches its files).
    [[nodiscard]] ModelCheck check(const QString& id) const;
    // The damage found; nullopt unless damaged.
    [[nodiscard]] std::optional<ModelProbeResult> damage(const QString& id) const;
    // Makes sure `id` has a verdict, trying it out when it has none, then
    // calls `then` with it (at once when known): sound when it may be
    // loaded (also when it needs no trial), damaged, or undecided when its
    // trial ran out of time. An undecided trial is neither remembered nor
    // told as damage: the model stays unchecked, and the next verify tries
    // it out again.
    void verify(const QString& id, std::function<void(TrialVerdict)> then = {});
    // The folder of `id` when it may be loaded here (installed and sound or
    // needing no trial).
    [[nodiscard]] std::optional<std::filesystem::path> loadableFolder(const QString& id) const;
    // Verifies the live model (and the punctuation model it would use), then
    // asks the host to warm the engine up.
    void prewarmLiveModel();
    // After an install's trial run: announce it and, when sound, adopt it
    // for onboarding or warm the live engine up for it. Undecided: it is
    // adopted all the same (it is tried out again before it is loaded).
    void adoptInstalledModel(const QString& id, TrialVerdict verdict);

    // ---- components ----
    // Fetches the missing speaker-separation components in the background,
    // once: after a fetch that failed (offline, say) only an announced call
    // (the user turning speaker separation on) tries again, so file jobs do
    // not fetch and fail one after another. With `announce`, a toast says
    // they are downloading. A failed fetch shows one message, not one per
    // component.
    void ensureDiarizationModels(bool announce);
    // Starts the punctuation component when smart punctuation is on and
    // Paraformer is a chosen model.
    Q_INVOKABLE void ensurePunctuationModel();
    // The model file of the installed, sound punctuation component while
    // smart punctuation is on.
    [[nodiscard]] std::optional<std::filesystem::path> punctuationModelPath() const;
    // The installed speaker-separation model files; none while either is
    // missing or the pair failed its trial.
    [[nodiscard]] std::optional<DiarizerModelFiles> diarizerModelFiles() const;

    // ---- the two choices ----
    [[nodiscard]] static QString systemModelID() { return systemRecognizerID; }
    [[nodiscard]] QString liveModelID() const { return liveModelID_; }
    [[nodiscard]] QString fileModelID() const { return fileModelID_; }
    // Plain writes; the menus call chooseLiveModel / chooseFileModel, which also persist.
    void setLiveModelID(const QString& id);
    void setFileModelID(const QString& id);
    // The model menus' choice: stores and persists it, makes sure the
    // punctuation model it may need is there, and (live) warms the engine up.
    Q_INVOKABLE void chooseLiveModel(const QString& id);
    Q_INVOKABLE void chooseFileModel(const QString& id);
    void persistSelection();
    // The live engine's context: the live model's folder only once it
    // passed its trial run, and the punctuation model while smart
    // punctuation is on.
    [[nodiscard]] LiveEngineContext liveEngineContext() const;
    // The onboarding's engine: remembered, to become the live and file model
    // once installed, and downloaded.
    Q_INVOKABLE void downloadOnboardingChoice(const QString& id);
    [[nodiscard]] const std::optional<QString>& onboardingChoice() const { return onboardingChoice_; }
    void setOnboardingChoice(std::optional<QString> id) { onboardingChoice_ = std::move(id); }

    // ---- downloads ----
    Q_INVOKABLE void downloadModel(const QString& id);
    Q_INVOKABLE void cancelModelDownload(const QString& id);
    // Removes a downloaded model; a refusal (bundled, system, not installed) is ignored.
    Q_INVOKABLE void uninstallModel(const QString& id);
    // At start-up: drops store copies of models the application now ships.
    void removeRedundantDownloads();

    // ---- the catalog as the interface shows it ----
    // The catalog entry of `id`, or the first entry when no entry has that id.
    [[nodiscard]] static ModelCatalogEntry catalogEntry(const QString& id);
    // The display name of `id` in the interface language (the id itself
    // when the catalog has no such entry).
    [[nodiscard]] QString displayName(const QString& id) const;
    // A catalog entry as the menus and chips show it: id, name, shortName and
    // subtitle (its size and languages, in English or in Chinese).
    Q_INVOKABLE QVariantMap catalogEntryValue(const QString& id, bool english) const;
    [[nodiscard]] std::vector<ModelRow> modelRows() const;
    [[nodiscard]] QVariantList modelRowsValue() const;
    [[nodiscard]] std::vector<ModelCatalogEntry> readyModelOptions() const;
    [[nodiscard]] std::vector<ModelCatalogEntry> experimentalModelOptions() const;
    [[nodiscard]] const QStringList& readyModelOptionIds() const { return readyIds_; }
    [[nodiscard]] const QStringList& experimentalModelOptionIds() const { return experimentalIds_; }
    [[nodiscard]] QString storageLabel() const;
    [[nodiscard]] ModelListModel* modelList() const { return modelList_; }
    [[nodiscard]] ModelListModel* engineChoices() const { return engineChoices_; }

    // The interface language: rows, labels and messages follow it.
    void setLanguage(UILanguage language);

signals:
    // Install states, trial verdicts or the texts of the rows changed.
    void modelStatesChanged();
    void storageLabelChanged();
    void liveModelIDChanged();
    void fileModelIDChanged();

private:
    void loadSelection();
    // Recomputes what is kept from the states, then announces them.
    void announceStates();
    void refreshLists();
    [[nodiscard]] ModelListRow listRow(const ModelCatalogEntry& entry, const nerova::ModelInstallState& state) const;
    [[nodiscard]] QVariantMap stateValueOf(const QString& id, const nerova::ModelInstallState& state) const;
    [[nodiscard]] std::optional<ModelProbeRequest> probeRequest(const QString& id) const;
    void recordVerdict(const QString& id, const ModelProbeResult& result);
    // A reinstalled model is tried out again (its files are new).
    void forgetVerdict(const QString& id);
    [[nodiscard]] QString damageText(const ModelProbeResult& result) const;
    [[nodiscard]] const L10n& strings() const { return L10n::of(language_); }

    std::shared_ptr<Settings> settings_;
    ModelCenterHost host_;
    FeatureContext context_;
    UILanguage language_;
    std::unique_ptr<nerova::ModelLibrary> library_;
    std::map<QString, nerova::ModelInstallState> states_;
    std::unique_ptr<ModelProbeRunner> probeRunner_;
    std::unique_ptr<ModelVerdictCache> verdictCache_;
    // Verdicts of this session and the callers waiting for one, by model id.
    std::map<QString, ModelProbeResult> verdicts_;
    std::map<QString, std::vector<std::function<void(TrialVerdict)>>> waiters_;
    QString liveModelID_ = systemRecognizerID;
    QString fileModelID_ = systemRecognizerID;
    std::optional<QString> onboardingChoice_;
    // The speaker-separation components' fetch: one is running, and one
    // failed in this run of the application (its message shown).
    bool diarizationFetching_ = false;
    bool diarizationFetchFailed_ = false;
    QStringList readyIds_;
    QStringList experimentalIds_;
    ModelListModel* modelList_ = nullptr;
    ModelListModel* engineChoices_ = nullptr;
};

} // namespace lodra
