// Transcripts the disk or the folder refused: what a user is told of them,
// and that each is written once writes work again.
#include "store_fixture.h"
#include "support/full_disk.h"

#include <unistd.h>

using namespace lodra;
using namespace lodra::test;

TEST_F(StoreTest, ASessionWhoseJournalCouldNotBeMadeIsWrittenOnceTheDiskTakesWritesAgain)
{
    LODRA_REQUIRE(::geteuid() == 0, "root, for a small file system of the test's own (tmpfs)");
    FullDisk disk(dataRoot(), {.size = "1m", .inodes = 64});
    ASSERT_TRUE(disk.mounted());
    AppStore& s = makeStore();
    disk.fillInodes();
    const QUuid id = runSession(s, QStringLiteral("said with no inode free"));
    ASSERT_FALSE(id.isNull());
    WAIT_EQ(s.records()->pendingWrites(), 0);
    ASSERT_FALSE(fs::exists(RecordStore(dataRoot() / "Records").fileFor(id)));

    disk.makeRoom();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(RecordStore(dataRoot() / "Records").fileFor(id)); }, 20000));
}
