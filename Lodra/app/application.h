#pragma once
// The program: one application store, one window, one instance per user.
// main() is a thin call into run().
namespace lodra {

// Runs the application and returns the process's exit code.
int runApplication(int argc, char* argv[]);

} // namespace lodra
