#pragma once
// The program: one application store, one window, one instance per user.
// main() is a thin call into run().
class QQmlApplicationEngine;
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

// Runs the application and returns the process's exit code.
int runApplication(int argc, char* argv[]);

// After the application ended: when an update installed at once asked for a
// relaunch, lets go of `instance` (so the new version becomes the primary
// instance rather than handing over to this one) and starts the new
// version. Returns whether it started one.
bool relaunchIfRequested(SingleInstance& instance);

} // namespace lodra
