#include "Lodra/core/ui_texts.h"

#include <QJSEngine>

namespace lodra {

QPointer<UiTexts> UiTexts::qmlInstance_;

UiTexts::UiTexts(UILanguage language, QObject* parent)
    : QObject(parent)
    , language_(language)
{
}

L10nTable* UiTexts::table() const
{
    // Each language's table is made when first read: most runs read one.
    L10nTable*& table = language_ == UILanguage::zh ? zhTable_ : enTable_;
    if (!table) {
        table = new L10nTable(L10n::of(language_), const_cast<UiTexts*>(this));
        QJSEngine::setObjectOwnership(table, QJSEngine::CppOwnership);
    }
    return table;
}

UiTexts* UiTexts::create(QQmlEngine*, QJSEngine*)
{
    Q_ASSERT_X(qmlInstance_, "UiTexts::create", "the application makes the texts before QML loads");
    QJSEngine::setObjectOwnership(qmlInstance_.data(), QJSEngine::CppOwnership);
    return qmlInstance_.data();
}

void UiTexts::setQmlInstance(UiTexts* texts)
{
    qmlInstance_ = texts;
}

void UiTexts::setLanguage(UILanguage language)
{
    if (language == language_)
        return;
    language_ = language;
    emit languageChanged();
}

} // namespace lodra
