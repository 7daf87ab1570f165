#pragma once
// Launch timing ("-lodraReportFirstFrame"): how long a launch took until the
// window's first frame was on screen, and which shared objects the process
// had loaded by then. The launch benchmark reads it, from this program and
// from the minimal window it is compared with.
#include <string>
#include <vector>

class QElapsedTimer;
class QQuickWindow;

namespace lodra {

// Milliseconds since this process was started, from the kernel's start time,
// so the figure includes loading the program and its libraries. -1 when
// unknown. Any thread.
double msSinceProcessStart();

// The files of the shared objects loaded into this process, in the order
// they were loaded (the program itself and the kernel's vDSO, which are no
// library files, left out). Any thread.
std::vector<std::string> loadedSharedObjects();

// Once `window`'s first frame is on screen, prints to standard output
//   first frame: <ms> ms after the process started, <ms> ms after main, <n> shared objects loaded
//   loaded: <file>                (one line for each of them)
// and quits the application. `sinceMain` must outlive the window.
void reportFirstFrame(QQuickWindow& window, const QElapsedTimer& sinceMain);

} // namespace lodra
