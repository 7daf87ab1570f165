// A live session on a Whisper model of the real Base model's size, on one
// thread, whose recognizer hears the session only at the stop, so that the
// whole text is left to Stop's last flush, which takes its time, as on a
// busy machine however fast this one is: killed or quit during that flush, the next
// launch has every segment (it transcribes the audio the journal had not
// reached); a disk that fails mid-session (full, an I/O error, refused
// flushes) loses nothing once it recovers, and the user is told at once.
#include "crash_driver_client.h"

#include "Lodra/core/l10n.h"

#include <gtest/gtest.h>

namespace lodra::test {
namespace {

const std::string baseModel()
{
    return (fixturesDir() / "whisper" / "base-fixed" / "ggml-base.bin").string();
}

// The one record a launch lists once it has settled (after its recovery).
std::optional<ListedRecord> settledRecord(Driver& driver)
{
    if (!driver.waitForLine("settled", 600000))
        return std::nullopt;
    const auto records = driver.linesStartingWith("record ");
    if (records.size() != 1)
        return std::nullopt;
    return parseRecord(records.front());
}

TEST_F(LiveCrashTest, ASlowModelsLastFlushCutByAKillOrAQuitLosesNoSegment)
{
    const fs::path speech = utterances(dir.path(), 3);
    struct Case {
        const char* name;
        bool quit;
        bool afterAFinal; // once the flush has given one more segment
    };
    for (const Case& c : {Case{"killed as the flush starts", false, false},
                          Case{"killed after a segment of the flush", false, true},
                          Case{"quit during the flush", true, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path data = dir / c.name / "Lodra";
        fs::create_directories(data);
        std::size_t atStop = 0;
        {
            Driver driver(data, {QStringLiteral("--whisper"), QString::fromStdString(baseModel()),
                                 QStringLiteral("--hold-feed")});
            ASSERT_TRUE(driver.waitForLine("ready"));
            driver.send("start");
            ASSERT_TRUE(driver.waitForLine("levels", 120000));
            play(speech);
            driver.send("stop");
            ASSERT_TRUE(driver.waitForLine("stopping"));
            atStop = driver.linesStartingWith("final ").size();
            ASSERT_EQ(atStop, 0u) << "the recognizer heard the session before the stop";
            if (c.afterAFinal)
                ASSERT_TRUE(driver.waitForCount("final ", atStop + 1, 600000));
            if (c.quit)
                driver.quit();
            else
                driver.kill();
        }
        Driver next(data, {QStringLiteral("--whisper"), QString::fromStdString(baseModel())});
        const auto record = settledRecord(next);
        ASSERT_TRUE(record) << "one record";
        EXPECT_EQ(split(record->texts).size(), 3u) << "every utterance has its segment: " << record->texts;
        EXPECT_NE(record->audioFile, "-");
        next.quit();
        EXPECT_TRUE(sessionFile(data, ".journal").empty()) << "the journal goes once the record is saved";
    }
}

TEST_F(LiveCrashTest, ADiskThatFailsMidSessionLosesNothingOnceItRecoversAndTheUserIsTold)
{
    const fs::path one = utterances(dir.path(), 1);
    const L10n& en = L10n::of(UILanguage::en);
    struct Case {
        const char* name;
        const char* fault;
        bool killAfter; // killed once the disk is back, instead of stopped
        nerova::DiskCause told;
    };
    for (const Case& c : {Case{"disk full", "fault write ENOSPC", false, nerova::DiskCause::noSpace},
                          Case{"an I/O error, then a kill", "fault write EIO", true, nerova::DiskCause::ioError},
                          Case{"flushes refused", "fault sync EIO", false, nerova::DiskCause::ioError}}) {
        SCOPED_TRACE(c.name);
        const fs::path data = dir / c.name / "Lodra";
        fs::create_directories(data);
        const QStringList whisper{QStringLiteral("--whisper"), QString::fromStdString(baseModel())};
        {
            Driver driver(data, whisper);
            ASSERT_TRUE(driver.waitForLine("ready"));
            driver.send("start");
            ASSERT_TRUE(driver.waitForLine("levels", 120000));
            play(one);
            ASSERT_TRUE(driver.waitForCount("final ", 1, 600000));
            // The disk fails: the next writes of the journal and the
            // recording are refused, and the user hears of it at once.
            driver.send(c.fault);
            ASSERT_TRUE(driver.waitForLine("fault "));
            ASSERT_TRUE(driver.waitForLine("toast " + en.sessionAtRisk(c.told).toStdString()));
            play(one);
            ASSERT_TRUE(driver.waitForCount("final ", 2, 600000));
            // It recovers: everything held meanwhile is written.
            driver.send("fault off");
            ASSERT_TRUE(driver.waitForLine("toast " + en.toastSessionSafeAgain.toStdString()));
            const auto heard = driver.linesStartingWith("heard ");
            ASSERT_EQ(heard.size(), 2u);
            if (c.killAfter) {
                ASSERT_TRUE(journaled(data, 2));
                const std::int64_t onDisk = recordedAtLeast(data, std::stoll(heard.back()));
                EXPECT_GE(onDisk, std::stoll(heard.back()));
                driver.kill();
            } else {
                driver.send("stop");
                ASSERT_TRUE(driver.waitForLine("finished", 600000));
                driver.send("list");
                ASSERT_TRUE(driver.waitForLine("listed"));
                const auto records = driver.linesStartingWith("record ");
                ASSERT_EQ(records.size(), 1u);
                const ListedRecord r = parseRecord(records.front());
                EXPECT_EQ(split(r.texts).size(), 2u);
                driver.quit();
            }
        }
        Driver next(data, whisper);
        const auto record = settledRecord(next);
        ASSERT_TRUE(record);
        EXPECT_EQ(split(record->texts).size(), 2u) << record->texts;
        ASSERT_NE(record->audioFile, "-");
        // The audio runs the whole session: none of the spell is missing.
        EXPECT_GE(decodedSamples(data / "Audio" / record->audioFile), 2 * decodedSamples(one) - 16000)
            << "both sentences and their quiet";
        next.quit();
    }
}

} // namespace
} // namespace lodra::test
