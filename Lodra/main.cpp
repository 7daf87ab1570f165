#include "Lodra/app/application.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

int main(int argc, char* argv[])
{
    return lodra::runApplication(argc, argv);
}
