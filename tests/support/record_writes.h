#pragma once
// Saving and deleting through a record write port, waiting on the event loop
// for the outcome (the library's writes come back later, on the main thread).
#include "Lodra/records/record_write_port.h"
#include "support/qt_wait.h"

#include <optional>
#include <system_error>

namespace lodra::test {

// Saves `record` by `listing`'s rule and waits (on the event loop) for the
// write to come back; its outcome.
inline std::error_code saveNow(RecordWritePort& port, const TranscriptRecord& record,
                               RecordListing listing = RecordListing::evenIfUnwritten)
{
    std::optional<std::error_code> outcome;
    port.save(record, listing, [&](std::error_code error) { outcome = error; });
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 120000)); // a large record takes a while
    return outcome.value_or(std::make_error_code(std::errc::timed_out));
}

// The same for a delete.
inline std::error_code removeNow(RecordWritePort& port, const TranscriptRecord& record)
{
    std::optional<std::error_code> outcome;
    port.remove(record, [&](std::error_code error) { outcome = error; });
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 120000)); // a large record takes a while
    return outcome.value_or(std::make_error_code(std::errc::timed_out));
}

} // namespace lodra::test
