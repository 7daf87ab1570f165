#pragma once
// How many heaps malloc keeps. Nothing here loads an engine library, so a
// program calls it first in main(), beside preferPassiveThreadWaits.
namespace nerova {

// glibc gives each thread that allocates while the others hold their heap a
// heap of its own, up to eight per core, and returns little of a heap's free
// memory to the system. The engines allocate from many short-lived threads
// (a live session's pump, recognizer and recording threads, whisper.cpp's
// workers), so after a day of live sessions the process holds hundreds of
// MiB that are free in some heap and never given back. Two heaps keep that
// memory in reach of the next session at no measurable cost in time.
// Caps glibc's heaps at two (mallopt M_ARENA_MAX) unless the environment
// sets MALLOC_ARENA_MAX, which glibc itself reads and which then stands.
// Call it first thing in main(), before any thread starts. Returns whether
// the cap was set here.
bool capMallocArenas();

} // namespace nerova
