#pragma once
// How the engines' worker threads wait. Nothing here loads an engine library,
// so a program calls it first in main() and still starts without them.
namespace nerova {

// whisper.cpp's CPU backend runs a decode on OpenMP threads (libgomp), which
// by default spin for milliseconds at every barrier before they sleep. On a
// machine busy with other work (a video call, a build) the spinning threads
// keep the cores from the ones that hold the work, and a decode crawls;
// waiting passively costs next to nothing when the machine is idle. libgomp
// reads how to wait from the environment once, when it is loaded. This sets
// OMP_WAIT_POLICY=PASSIVE unless the environment already says how to wait
// (OMP_WAIT_POLICY or GOMP_SPINCOUNT); when libgomp came with the program's
// own libraries and has read the environment already, it starts the program
// again (execv of /proc/self/exe with `argv`) so that it reads the new one;
// should that exec fail, the program runs on with libgomp's default.
// Call it first thing in main(), before any thread starts (setenv is not
// thread-safe). Returns only when the program goes on in this process.
void preferPassiveThreadWaits(char* argv[]);

} // namespace nerova
