#pragma once
// The text table as QML sees it: every text field as a read-only property
// (strings.navLive) and every formatter as a method (strings.spName(2)). The
// store holds one per language and hands out the current one through its
// `strings` property, whose change signal makes every binding re-read.
#include "Lodra/core/l10n.h"

#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>

namespace lodra {

class L10nTable : public QQmlPropertyMap {
    Q_OBJECT
    QML_ANONYMOUS

public:
    // Main thread. `table` outlives this object (the tables live for the process).
    explicit L10nTable(const L10n& table, QObject* parent = nullptr);

    [[nodiscard]] const L10n& table() const { return table_; }

    Q_INVOKABLE QString toastSignedIn(const QString& name) const { return table_.toastSignedIn(name); }
    Q_INVOKABLE QString spName(qint64 speaker) const { return table_.spName(speaker); }
    Q_INVOKABLE QString recordsCount(qint64 count) const { return table_.recordsCount(count); }
    Q_INVOKABLE QString charsCount(qint64 count) const { return table_.charsCount(count); }
    Q_INVOKABLE QString durationLabel(qint64 seconds) const { return table_.durationLabel(seconds); }
    Q_INVOKABLE QString badge(qint64 count) const { return table_.badge(count); }
    Q_INVOKABLE QString qCount(qint64 total, qint64 running) const { return table_.qCount(total, running); }
    Q_INVOKABLE QString storageOf(qint64 installed, const QString& size) const { return table_.storageOf(installed, size); }
    Q_INVOKABLE QString toastStopped(qint64 segments) const { return table_.toastStopped(segments); }
    Q_INVOKABLE QString toastAdded(qint64 files) const { return table_.toastAdded(files); }
    Q_INVOKABLE QString toastCancelled(const QString& name) const { return table_.toastCancelled(name); }
    Q_INVOKABLE QString toastFileDone(const QString& name) const { return table_.toastFileDone(name); }
    Q_INVOKABLE QString toastFileFailed(const QString& name, const QString& reason) const
    {
        return table_.toastFileFailed(name, reason);
    }
    Q_INVOKABLE QString toastModelReady(const QString& name) const { return table_.toastModelReady(name); }
    Q_INVOKABLE QString toastLiveSet(const QString& name) const { return table_.toastLiveSet(name); }
    Q_INVOKABLE QString toastFileSet(const QString& name) const { return table_.toastFileSet(name); }
    Q_INVOKABLE QString toastUninstalled(const QString& name) const { return table_.toastUninstalled(name); }
    Q_INVOKABLE QString toastDownloadCancelled(const QString& name) const { return table_.toastDownloadCancelled(name); }
    Q_INVOKABLE QString toastDownloadFailed(const QString& name) const { return table_.toastDownloadFailed(name); }
    Q_INVOKABLE QString toastEngineError(const QString& message) const { return table_.toastEngineError(message); }
    Q_INVOKABLE QString dictKbdHint(const QString& key) const { return table_.dictKbdHint(key); }
    Q_INVOKABLE QString dictEmptyHint(const QString& key) const { return table_.dictEmptyHint(key); }
    Q_INVOKABLE QString retentionDaysLabel(qint64 days) const { return table_.retentionDaysLabel(days); }
    Q_INVOKABLE QString toastSpeakersLabeled(qint64 speakers) const { return table_.toastSpeakersLabeled(speakers); }
    Q_INVOKABLE QString recordsNotShown(const QString& folder) const { return table_.recordsNotShown(folder); }
    Q_INVOKABLE QString sessionsNotKept(const QString& folder) const { return table_.sessionsNotKept(folder); }
    Q_INVOKABLE QString toastNotMedia(qint64 count, const QString& firstName) const
    {
        return table_.toastNotMedia(count, firstName);
    }
    // A part of the program that cannot be used, its fault as the feature
    // gives it (moduleFaultArgs; empty: not known).
    Q_INVOKABLE QString srcUnavailableHint(const QStringList& fault) const;
    Q_INVOKABLE QString playUnavailable(const QStringList& fault) const;

protected:
    // QML may not write a text: every write keeps the table's own value.
    QVariant updateValue(const QString& key, const QVariant& input) override;

private:
    const L10n& table_;
};

} // namespace lodra
