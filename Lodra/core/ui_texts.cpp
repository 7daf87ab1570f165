#include "Lodra/core/ui_texts.h"

#include <QJSEngine>

namespace lodra {

QPointer<UiTexts> UiTexts::qmlInstance_;

UiTexts::UiTexts(UILanguage language, QObject* parent)
    : QObject(parent)
    , language_(language)
    , zhTable_(new L10nTable(L10n::zh(), this))
    , enTable_(new L10nTable(L10n::en(), this))
{
    QJSEngine::setObjectOwnership(zhTable_, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(enTable_, QJSEngine::CppOwnership);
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
