// A fresh process that tells how malloc behaves once set up as the program
// sets it up at its start.
//   malloc_arenas_probe [cap]
//       How many heaps malloc holds once eight threads have each allocated
//       and all of them are still alive; with "cap" it first calls
//       capMallocArenas.
//   malloc_arenas_probe trim [set]
//       Whether 4 MiB freed at the top of the main heap go back to the
//       system after a large block of its own mapping has come and gone (a
//       model's buffers, say); with "set" it first calls
//       capMallocTrimThreshold.
#include "Nerova/core/malloc_arenas.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Where allocations are kept in sight of the world, so that no compiler
// leaves one out.
void* volatile seen = nullptr;

int heaps(bool cap)
{
    const bool capped = cap && nerova::capMallocArenas();
    constexpr int threadCount = 8;
    std::latch allocated(threadCount);
    std::latch counted(1);
    std::vector<std::thread> threads;
    // Kept where the main thread sees them, so that no allocation is
    // optimized away.
    std::vector<void*> blocks(threadCount);
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            // A thread takes its heap at its first allocation; an ended
            // thread's heap would go to the next one, so each stays.
            blocks[i] = std::malloc(4096);
            allocated.count_down();
            counted.wait();
        });
    }
    allocated.wait();
    char* text = nullptr;
    size_t size = 0;
    FILE* info = open_memstream(&text, &size);
    malloc_info(0, info);
    std::fclose(info);
    int heaps = 0;
    for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos; ++heaps)
        rest.remove_prefix(rest.find("<heap nr=") + 1);
    std::free(text);
    counted.count_down();
    for (auto& thread : threads)
        thread.join();
    for (void* block : blocks)
        std::free(block);
    std::printf("%d %s\n", heaps, capped ? "capped" : "left");
    return 0;
}

int trim(bool set)
{
    const bool wasSet = set && nerova::capMallocTrimThreshold();
    // A block far above the mapping threshold, mapped on its own, then
    // freed: glibc's own rule raises its thresholds to it.
    void* large = std::malloc(8 << 20);
    std::memset(large, 1, 8 << 20);
    seen = large; // (or the compiler may leave the pair out)
    std::free(large);
    // 4 MiB in blocks below any mapping threshold come from the main heap
    // (this thread's), one after the other at its top; freed from the top
    // down, they join the free space there.
    // (The list is made first: grown on the way, it would land between the
    // blocks and hold the heap's top up.)
    std::vector<void*> blocks;
    blocks.reserve(64);
    for (int i = 0; i < 64; ++i) {
        blocks.push_back(std::malloc(60 * 1024));
        std::memset(blocks.back(), 1, 60 * 1024);
    }
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::printf("%s %s\n", top - after >= (2u << 20) ? "given back" : "kept", wasSet ? "set" : "left");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "trim") == 0)
        return trim(argc > 2 && std::strcmp(argv[2], "set") == 0);
    return heaps(argc > 1 && std::strcmp(argv[1], "cap") == 0);
}
