// The largest record file the store writes is the largest it reads: a record
// past the limit is refused when it is saved, never lost at the next start,
// and an earlier save of it stays. Tens of megabytes are encoded, written and
// read here.
#include "Lodra/records/record_json.h"
#include "Lodra/records/record_store.h"
#include "record_test_support.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
namespace fs = std::filesystem;

TEST(RecordStore, WhatTheLoaderWouldSkipIsRefusedAtSaveAndWhatIsSavedStays)
{
    TempDir tmp;
    const RecordStore store(tmp.path());
    const auto kept = makeRecord("kept", utc(2024, 3, 1), RecordOrigin::file, {seg("00:00", "first words")});
    ASSERT_FALSE(store.save(kept));

    // The record with a title that brings its file to `bytes`.
    auto sized = [](TranscriptRecord r, std::uintmax_t bytes) {
        r.title = QString();
        r.title = QString(static_cast<qsizetype>(bytes - encodeRecord(r).size()), QLatin1Char('t'));
        return r;
    };
    const auto atLimit = sized(makeRecord("", utc(2024, 3, 2)), RecordStore::maxRecordFileBytes);
    ASSERT_FALSE(store.save(atLimit));
    // One byte more, for a new record and for a change to a saved one.
    EXPECT_EQ(store.save(sized(makeRecord("", utc(2024, 3, 3)), RecordStore::maxRecordFileBytes + 1)),
              std::make_error_code(std::errc::file_too_large));
    EXPECT_EQ(store.save(sized(kept, RecordStore::maxRecordFileBytes + 1)),
              std::make_error_code(std::errc::file_too_large));

    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2)
        << "nothing more was written";
    const auto loaded = store.loadAll();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[1], kept) << "the saved record is as it was";
    EXPECT_EQ(loaded[0].title.size(), atLimit.title.size()) << "what save takes, load reads";
}
