#include "Lodra/app/app_info.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(lodra::productName));
    QGuiApplication::setApplicationVersion(lodra::appVersion());

    QQmlApplicationEngine engine;
    // The Lodra QML module lives in the resources under /Lodra.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Lodra/app/Main.qml")));
    return QGuiApplication::exec();
}
