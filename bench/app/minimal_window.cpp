// The smallest Qt Quick program that shows a window: what app_bench compares
// Lodra's launch with. The same renderer choice as Lodra's, the same window
// size, one line of text; run with -lodraReportFirstFrame it reports its
// first frame as Lodra does, then quits.
#include "Lodra/app/first_frame_report.h"
#include "Lodra/app/scene_graph_choice.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcApp, "lodra.app")

int main(int argc, char* argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QGuiApplication app(argc, argv);
    lodra::chooseSceneGraphBackend();
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 1240; height: 800; visible: true; title: "Minimal"
            Text { anchors.centerIn: parent; text: "A minimal Qt Quick window"; font.pixelSize: 24 }
        }
    )");
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    if (QCoreApplication::arguments().contains(QStringLiteral("-lodraReportFirstFrame")))
        lodra::reportFirstFrame(*window, sinceMain);
    return QGuiApplication::exec();
}
