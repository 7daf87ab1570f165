#pragma once
// How much freed memory the C library keeps. Nothing here loads an engine
// library; a program calls it first in main(), beside the threads' wait.
namespace nerova {

// glibc raises its mmap threshold each time a large block that it mapped on
// its own is freed, up to 32 MiB: after the first decode, Whisper's large
// buffers come from the heaps instead, and what is freed there mostly stays
// resident (tens of MiB after a few live sessions, though the memory in use
// stays flat). A fixed trim threshold keeps the mmap threshold where it
// started (large blocks go back to the system when freed) and returns a
// heap's free top past that size. This sets it with mallopt unless the
// environment already sets it (MALLOC_TRIM_THRESHOLD_, or
// glibc.malloc.trim_threshold in GLIBC_TUNABLES). Call it first thing in
// main(), before any thread starts.
void boundFreeMemory();

} // namespace nerova
