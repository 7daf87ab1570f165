#pragma once
// Draining a backend's event stream in the streaming tests.
#include "Nerova/engines/transcription_engine.h"

#include <utility>
#include <vector>

namespace nerova::test {

// Every event until the stream ends.
inline std::vector<TranscriptionEvent> collect(EventStream events)
{
    std::vector<TranscriptionEvent> out;
    while (auto event = events.next())
        out.push_back(std::move(*event));
    return out;
}

// The final events only, in order.
inline std::vector<TranscriptionEvent> finals(const std::vector<TranscriptionEvent>& events)
{
    std::vector<TranscriptionEvent> out;
    for (const auto& e : events)
        if (e.isFinal())
            out.push_back(e);
    return out;
}

} // namespace nerova::test
