#pragma once
// Qt's own words in the program (the file dialog's buttons and columns, the
// text fields' menus) follow the interface language, from Qt's translations
// when they are installed. Main thread; lives as long as the store.
#include "Lodra/core/ui_language.h"

#include <QTranslator>

namespace lodra {

class AppStore;

class QtTranslations {
public:
    explicit QtTranslations(AppStore& store);
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

private:
    void follow(UILanguage language);

    QTranslator translator_;
};

} // namespace lodra
