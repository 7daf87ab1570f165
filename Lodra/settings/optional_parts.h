#pragma once
// A screen part of another area that the settings page shows where it
// exists: the hotkey recorder of the dictation feature. QML asks for a file
// by name and loads it when an area of the application provides it.
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace lodra {

class OptionalParts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // The qrc URL of the module's QML file `fileName` in whichever area
    // folder holds it; an empty URL when none does.
    Q_INVOKABLE QUrl find(const QString& fileName) const;
};

} // namespace lodra
