#include "Lodra/app/app_view.h"
#include "Lodra/files/file_job.h"
#include "Lodra/live/live_entry.h"
#include "Lodra/records/transcript_record.h"
#include "records/record_test_support.h"

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;

TEST(AppModel, EqualityFollowsEveryField)
{
    const auto a = makeRecord("a", utc(2024, 1, 1), RecordOrigin::file, {seg("00:00", "x", 1)});
    auto b = a;
    EXPECT_EQ(a, b);
    b.title = "b";
    EXPECT_NE(a, b);
    b = a;
    b.audioFile = QString();
    EXPECT_NE(a, b); // present-but-empty is not absent
    b = a;
    b.segments[0].speaker.reset();
    EXPECT_NE(a, b);

    EXPECT_EQ(JobStatus::working(50), JobStatus::working(50));
    EXPECT_NE(JobStatus::working(50), JobStatus::working(51));
    EXPECT_NE(JobStatus::queued(), JobStatus::done());
    EXPECT_EQ(JobStatus::failed(), JobStatus::failed());

    const QUuid id = QUuid::createUuid();
    const LiveEntry segment = TranscriptSegment{id, "00:01", std::nullopt, "hi"};
    const LiveEntry mark = LiveMark{1, "00:01", id};
    EXPECT_NE(segment, mark);
    EXPECT_EQ(liveEntryId(segment), liveEntryId(mark));
    EXPECT_EQ(mark, (LiveEntry{LiveMark{1, "00:01", id}}));
    EXPECT_NE(mark, (LiveEntry{LiveMark{2, "00:01", id}}));
}

TEST(AppModel, OriginTextsAreExact)
{
    for (auto o : {RecordOrigin::live, RecordOrigin::file, RecordOrigin::dictation}) {
        EXPECT_EQ(recordOriginFromText(recordOriginText(o)), o);
        EXPECT_EQ(qHash(o), qHash(recordOriginText(o)));
    }
    for (const char* text : {"Live", "FILE", "", "dictation ", "meeting"})
        EXPECT_FALSE(recordOriginFromText(QString::fromUtf8(text))) << text;
    EXPECT_NE(qHash(AppView::live), qHash(AppView::history));
}
