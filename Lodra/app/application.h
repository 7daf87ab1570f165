#pragma once
// The program: one application store, one window, one instance per user.
// main() is a thin call into run().
#include <functional>
#include <memory>

class QQmlApplicationEngine;
class QObject;
class QQmlComponent;
class QQuickWindow;

namespace lodra {

class AppStore;
class SingleInstance;

// Loads the main window into `engine` (the store is the QML instance by
// then). The store's start-up services (its bootstrap) wait until the
// window's first frame is on screen, or 3 s at most, so they do not delay
// it, and then until the engines' module has been opened on a worker
// (nerova::nativeEngines()). Returns the window, or null when it did not
// load. Main thread.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, AppStore& store);
// Starts reading the main window's QML and the modules it imports on the
// engine's loader thread, and returns at once; a loadMainWindow afterwards
// waits only for what is not read yet. Needs no store: the window is made
// only by loadMainWindow. Keep the component until then.
std::unique_ptr<QQmlComponent> startReadingMainWindow(QQmlApplicationEngine& engine);

// Runs `work` once on the main thread after `window`'s first frame is on
// screen, or after 3 s when no frame comes (a window that is not shown);
// never once `context` is gone.
void afterFirstFrame(QQuickWindow& window, QObject& context, std::function<void()> work);
// Runs the application and returns the process's exit code.
int runApplication(int argc, char* argv[]);

// After the application ended: when an update installed at once asked for a
// relaunch, lets go of `instance` (so the new version becomes the primary
// instance rather than handing over to this one) and starts the new
// version. Returns whether it started one.
bool relaunchIfRequested(SingleInstance& instance);

} // namespace lodra
