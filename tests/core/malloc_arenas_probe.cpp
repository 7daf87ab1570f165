// Prints how many heaps malloc holds once eight threads have each allocated
// and all of them are still alive. With the argument "cap" it first calls
// capMallocArenas, as the program does at its start.
#include "Nerova/core/malloc_arenas.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string_view>
#include <thread>
#include <vector>

int main(int argc, char* argv[])
{
    const bool capped = argc > 1 && std::strcmp(argv[1], "cap") == 0 && nerova::capMallocArenas();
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
