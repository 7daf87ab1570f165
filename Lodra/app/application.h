#pragma once
// The program: one application store, one window, one instance per user.
// main() is a thin call into run().
namespace lodra {

class SingleInstance;

// Runs the application and returns the process's exit code.
int runApplication(int argc, char* argv[]);

// After the application ended: when an update installed at once asked for a
// relaunch, lets go of `instance` (so the new version becomes the primary
// instance rather than handing over to this one) and starts the new
// version. Returns whether it started one.
bool relaunchIfRequested(SingleInstance& instance);

} // namespace lodra
