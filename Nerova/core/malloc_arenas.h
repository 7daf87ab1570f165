#pragma once
// How many heaps malloc keeps, and how much free memory at a heap's top it
// keeps from the system. Nothing here loads an engine library, so a program
// calls these first in main(), beside preferPassiveThreadWaits: the program
// through setUpMallocAsTheProgramDoes, which calls both.
namespace nerova {

// glibc gives each thread that allocates while the others hold their heap a
// heap of its own, up to eight per core, and returns little of a heap's free
// memory to the system. The engines allocate from many short-lived threads
// (a live session's pump, recognizer and recording threads, whisper.cpp's
// workers), so after a day of live sessions the process holds hundreds of
// MiB that are free in some heap and never given back. Two heaps keep that
// memory in reach of the next session at no measurable cost in time.
// Caps glibc's heaps at two (mallopt M_ARENA_MAX) unless the user set their
// own limit, which glibc itself reads and which then stands: MALLOC_ARENA_MAX,
// or glibc.malloc.arena_max in GLIBC_TUNABLES. Call it first thing in main(),
// before any thread starts. Returns whether the cap was set here.
bool capMallocArenas();

// glibc raises the free space it keeps at the top of a heap each time a
// large block it had mapped on its own is freed, up to 64 MiB: once a model
// has loaded and its buffers have come and gone, whatever a live session
// frees at a heap's top stays with the process. A fixed threshold of 128 KiB
// (mallopt M_TRIM_THRESHOLD, glibc's starting value) gives it back as it is
// freed; blocks above 128 KiB are then always mapped on their own.
// Sets it unless the user set their own, which then stands:
// MALLOC_TRIM_THRESHOLD_, or glibc.malloc.trim_threshold in GLIBC_TUNABLES.
// Call it beside capMallocArenas. Returns whether the threshold was set here.
bool capMallocTrimThreshold();

// The threshold capMallocTrimThreshold sets.
inline constexpr int mallocTrimThresholdBytes = 128 * 1024;

// malloc as the program sets it up at its start: the heaps capped and the
// trim threshold fixed, each unless the user set their own. The `lodra`
// program calls it first thing in main(), before any thread starts, and so
// do the benchmarks, so that what they measure is what the program does.
struct MallocSetUp {
    bool arenasCapped = false;     // capMallocArenas set the cap
    bool trimThresholdSet = false; // capMallocTrimThreshold set the threshold
};
MallocSetUp setUpMallocAsTheProgramDoes();

} // namespace nerova
