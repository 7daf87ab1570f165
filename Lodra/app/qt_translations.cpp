#include "Lodra/app/qt_translations.h"

#include "Lodra/app/app_store.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace lodra {

QtTranslations::QtTranslations(AppStore& store)
{
    QObject::connect(&store.texts(), &UiTexts::languageChanged, &translator_, [this, &store] { follow(store.texts().language()); });
    follow(store.texts().language());
}

QtTranslations::~QtTranslations()
{
    QCoreApplication::removeTranslator(&translator_);
}

void QtTranslations::follow(UILanguage language)
{
    QCoreApplication::removeTranslator(&translator_);
    if (language != UILanguage::zh)
        return;
    if (translator_.load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator_);
}

} // namespace lodra
