#pragma once
// The model lists of the settings page and the onboarding's engine step, as
// list models. The store builds the rows (texts already in the interface
// language) and hands the whole list over after every change of install
// states, model choices or language; the model announces only what changed,
// so a download's progress redraws one row. Main thread.
#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lodra {

struct ModelListRow {
    QString id;
    QString name;
    QString shortName;
    QString tagline;           // in the interface language
    bool recommended = false;
    bool systemProvided = false;
    bool experimental = false; // not ready to be chosen as an engine
    bool live = false;         // installed and the live model
    bool file = false;         // installed and the file model
    QString sizeText;          // the expected download size ("148 MB")
    QString installedSizeText; // on disk; empty unless installed and not system-provided
    // downloading, installing, installed, failed, notInstalled; an installed
    // model also reads checking (on trial) or damaged (failed its trial).
    QString stateKind;
    double progress = 0;       // 0…1 while downloading
    bool builtIn = false;      // installed with the application or the system: no Remove
    friend bool operator==(const ModelListRow&, const ModelListRow&) = default;
};

class ModelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the store")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Grows with every change of the rows: bindings over get() depend on it.
    Q_PROPERTY(int revision READ revision NOTIFY rowsReplaced)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        ShortNameRole,
        TaglineRole,
        RecommendedRole,
        SystemProvidedRole,
        ExperimentalRole,
        LiveRole,
        FileRole,
        SizeTextRole,
        InstalledSizeTextRole,
        StateKindRole,
        ProgressRole,
        BuiltInRole,
    };

    explicit ModelListModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] int revision() const { return revision_; }
    [[nodiscard]] const std::vector<ModelListRow>& rows() const { return rows_; }
    // The row of `id`, or -1.
    Q_INVOKABLE int indexOf(const QString& id) const;
    // The id of a row; empty outside the list.
    Q_INVOKABLE QString idAt(int row) const;
    // One row as a map of its role names; empty for an unknown id.
    Q_INVOKABLE QVariantMap get(const QString& id) const;

    // Replaces the rows (ids unique): rows gone are removed, new ones
    // inserted, rows that moved are moved and changed ones updated in place.
    void setRows(std::vector<ModelListRow> rows);

signals:
    void countChanged();
    void rowsReplaced();

private:
    [[nodiscard]] QVariant value(const ModelListRow& row, int role) const;
    std::vector<ModelListRow> rows_;
    int revision_ = 0;
};

// The engines the onboarding offers, in its order: the catalog's engines
// that are ready and not hidden; first those still to be downloaded (not
// system-provided, not installed), recommended ones first and otherwise in
// catalog order, then the system-provided ones in catalog order.
struct EngineCandidate {
    QString id;
    bool recommended = false;
    bool hidden = false;
    bool engineReady = false;
    bool systemProvided = false;
    bool installed = false;
};
std::vector<QString> engineChoiceOrder(const std::vector<EngineCandidate>& catalog);

} // namespace lodra
