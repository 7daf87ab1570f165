#pragma once
// The interface texts in the current language, for C++ and as the QML
// singleton "Texts" that any screen may read. The language is a setting:
// whoever persists it sets it here, and every binding on `strings` re-reads
// when it changes. Main thread.
#include "Lodra/core/l10n.h"
#include "Lodra/core/l10n_table.h"
#include "Lodra/core/ui_language.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lodra {

class UiTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Texts)
    QML_SINGLETON
    Q_PROPERTY(lodra::L10nTable* strings READ table NOTIFY languageChanged)
    // "zh" or "en".
    Q_PROPERTY(QString language READ languageRaw NOTIFY languageChanged)
    Q_PROPERTY(bool english READ english NOTIFY languageChanged)

public:
    UiTexts(UILanguage language, QObject* parent);

    // The singleton is the instance the application made (C++ ownership).
    static UiTexts* create(QQmlEngine* engine, QJSEngine* js);
    static void setQmlInstance(UiTexts* texts);

    [[nodiscard]] UILanguage language() const { return language_; }
    // languageChanged only on a change.
    void setLanguage(UILanguage language);
    [[nodiscard]] const L10n& strings() const { return L10n::of(language_); }
    [[nodiscard]] L10nTable* table() const;
    [[nodiscard]] QString languageRaw() const { return rawValue(language_); }
    [[nodiscard]] bool english() const { return language_ == UILanguage::en; }

signals:
    void languageChanged();

private:
    UILanguage language_;
    mutable L10nTable* zhTable_ = nullptr;
    mutable L10nTable* enTable_ = nullptr;

    static QPointer<UiTexts> qmlInstance_;
};

} // namespace lodra
