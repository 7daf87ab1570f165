#pragma once
// How much resident memory a piece of work needs at its peak, for tests that
// show memory stays within what an input can justify.
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace lodra::test {

// The resident memory `run` adds at its peak, in bytes; nullopt where the
// process's peak cannot be reset (then only the outcome can be checked).
// Other threads of the test must be idle meanwhile.
inline std::optional<long> peakGrowth(const std::function<void()>& run)
{
    auto field = [](const char* name) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(name, 0) == 0)
                return std::stol(line.substr(std::strlen(name))) * 1024;
        }
        return -1L;
    };
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush; // the peak starts again from here
    const bool reset = clear.good();
    const long before = field("VmRSS:");
    run();
    if (!reset || before < 0)
        return std::nullopt;
    return field("VmHWM:") - before;
}

} // namespace lodra::test
