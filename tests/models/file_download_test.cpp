// One resumable file transfer and the hub listings, over real HTTP against
// the mock hub on 127.0.0.1.
#include "Nerova/models/hugging_face_hub.h"
#include "Nerova/models/model_scope_hub.h"
#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/resumable_file_download.h"

#include "tests/models/hub_fixtures.h"
#include "tests/models/mock_hub_server.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <thread>

using namespace nerova;
using lodra::test::MockHubServer;
using lodra::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t fileSize = 3'000'000;
const DownloadTimeouts quick{.probeIdle = std::chrono::milliseconds(500),
                             .probeResource = std::chrono::milliseconds(1500),
                             .downloadIdle = std::chrono::milliseconds(1500),
                             .downloadResource = std::chrono::seconds(20),
                             .request = std::chrono::milliseconds(1500)};

class FileDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = hubRoot / "org/repo/c/b.bin";
        lodra::test::writePatternFile(source, fileSize);
        server = std::make_unique<MockHubServer>(hubRoot.path());
        hub = std::make_unique<HuggingFaceHub>("HuggingFace", server->host(), "http");
        destination = staging / "c/b.bin";
        partial = partialFileFor(destination);
    }

    // Runs the transfer; returns the byte counts credited.
    std::vector<std::int64_t> fetch(std::optional<std::int64_t> expected = fileSize, std::stop_token stop = {})
    {
        std::vector<std::int64_t> counts;
        downloadFile(hub->fileURL("org/repo", "c/b.bin"), destination, expected, session, [&](std::int64_t n) {
            counts.push_back(n);
        }, stop, quick);
        return counts;
    }

    TempDir hubRoot;
    TempDir staging;
    fs::path source, destination, partial;
    std::unique_ptr<MockHubServer> server;
    std::unique_ptr<HuggingFaceHub> hub;
    HttpSession session{{.direct = true, .idleTimeout = quick.downloadIdle}};
};

TEST_F(FileDownload, NewFileArrivesInWholeMebibyteWrites)
{
    const auto counts = fetch();
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1'048'576, 1'048'576, 902'848}));
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
    EXPECT_FALSE(fs::exists(partial));
    const auto requests = server->requestsTo("/resolve/main/c/b.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    EXPECT_EQ(requests[0].header("User-Agent"), "morsk-eval/Nerova");
}

TEST_F(FileDownload, PartialFileResumesWithARange)
{
    lodra::test::writePrefix(source, partial, 1'500'000);
    fs::create_directories(destination.parent_path());
    std::ofstream(destination) << "stale"; // replaced by the new file
    const auto counts = fetch();
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 1'500'000);
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
    EXPECT_EQ(server->requestsTo("b.bin").at(0).header("Range"), "bytes=1500000-");
}

TEST_F(FileDownload, ServerIgnoringTheRangeRewritesFromTheStart)
{
    server->setRules({{{"match", "b.bin"}, {"ignoreRange", true}}});
    lodra::test::writePrefix(source, partial, 1'500'000);
    const auto counts = fetch();
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1'500'000), 0);
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
}

TEST_F(FileDownload, PartialAsLargeAsTheFileIsNotTrusted)
{
    lodra::test::writePrefix(source, partial, fileSize);
    fetch();
    EXPECT_FALSE(server->requestsTo("b.bin").at(0).hasHeader("Range"));
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
}

TEST_F(FileDownload, RangeNotSatisfiableRemovesThePartialFile)
{
    // Size unknown, so the complete partial file is resumed past its end.
    lodra::test::writePrefix(source, partial, fileSize);
    try {
        fetch(std::nullopt);
        FAIL() << "416 accepted";
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e, MultiSourceError::httpStatus("b.bin", 416));
    }
    EXPECT_FALSE(fs::exists(partial));
    fetch(std::nullopt); // the retry starts from byte 0
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
}

TEST_F(FileDownload, RangeAnsweredFromTheWrongPlaceIsRefused)
{
    server->setRules({{{"match", "b.bin"}, {"headers", {{"Content-Range", "bytes 0-2999999/3000000"}}}}});
    lodra::test::writePrefix(source, partial, 1'500'000);
    try {
        fetch();
        FAIL() << "misplaced range appended";
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e.kind(), MultiSourceError::Kind::rangeMismatch);
        EXPECT_EQ(e.expected(), 1'500'000);
        EXPECT_EQ(e.actual(), 0);
    }
    EXPECT_EQ(fs::file_size(partial), 1'500'000u); // untouched
}

TEST_F(FileDownload, SizeMismatchKeepsOnlyAnIntactPrefix)
{
    struct Case {
        std::int64_t announced;
        bool partialKept;
    };
    for (const Case c : {Case{fileSize + 1, true}, Case{fileSize - 1, false}}) {
        fs::remove(partial);
        try {
            fetch(c.announced);
            FAIL() << "size " << c.announced << " accepted";
        } catch (const MultiSourceError& e) {
            EXPECT_EQ(e.kind(), MultiSourceError::Kind::sizeMismatch);
            EXPECT_EQ(e.subject(), "b.bin");
            EXPECT_EQ(e.expected(), c.announced);
        }
        EXPECT_EQ(fs::exists(partial), c.partialKept) << c.announced;
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(FileDownload, DroppedConnectionKeepsWholeWritesForTheNextAttempt)
{
    server->setRules({{{"match", "b.bin"}, {"times", 1}, {"dropAfter", 2'500'000}}});
    try {
        fetch();
        FAIL() << "truncated body accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::interrupted);
    }
    EXPECT_EQ(fs::file_size(partial), 2u * 1'048'576u);
    fetch();
    EXPECT_EQ(server->requestsTo("b.bin").at(1).header("Range"), "bytes=2097152-");
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
}

TEST_F(FileDownload, ErrorStatusesAndSilentServersFail)
{
    server->setRules({{{"match", "b.bin"}, {"times", 1}, {"status", 404}, {"body", "{}"}},
                      {{"match", "b.bin"}, {"times", 1}, {"delay", 3}}});
    try {
        fetch();
        FAIL();
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e, MultiSourceError::httpStatus("b.bin", 404));
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        fetch();
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::timedOut);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2800));
}

TEST_F(FileDownload, CancellationEndsTheTransferAtOnce)
{
    server->setRules({{{"match", "b.bin"}, {"throttle", 400'000}}});
    std::stop_source stop;
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stoppedAt = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    EXPECT_THROW(fetch(fileSize, stop.get_token()), HttpCancelled);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_LT(ended - stoppedAt, std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(FileDownload, RedirectsAreFollowedButNotForever)
{
    server->setRules({{{"match", "/moved/b.bin"}, {"redirect", "/org/repo/resolve/main/c/b.bin"}},
                      {{"match", "/loop"}, {"redirect", "/loop"}}});
    downloadFile(server->url() + "/moved/b.bin", destination, fileSize, session, nullptr, {}, quick);
    EXPECT_EQ(fs::file_size(destination), static_cast<std::uintmax_t>(fileSize));
    try {
        downloadFile(server->url() + "/loop", staging / "x.bin", std::nullopt, session, nullptr, {}, quick);
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::tooManyRedirects);
    }
}

// Listings over HTTP.
TEST_F(FileDownload, ListingsOverHttp)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 10);
    lodra::test::writePatternFile(hubRoot / "org/repo/d/e.bin", 20);
    const ModelScopeHub modelScope("ModelScope", server->host(), "http");

    const auto viaHub = hub->listFiles("org/repo", std::nullopt, session);
    const std::vector<RemoteModelFile> all{{"a.bin", 10}, {"c/b.bin", fileSize}, {"d/e.bin", 20}};
    EXPECT_EQ(viaHub, all);
    EXPECT_EQ(modelScope.listFiles("org/repo", std::nullopt, session), all);
    const std::vector<RemoteModelFile> d{{"d/e.bin", 20}};
    EXPECT_EQ(hub->listFiles("org/repo", std::string("d"), session), d);
    EXPECT_EQ(modelScope.listFiles("org/repo", std::string("d"), session), d);
    // Listing requests are plain: no User-Agent of ours.
    for (const auto& r : server->requestsTo("/api/"))
        EXPECT_NE(r.header("User-Agent"), "morsk-eval/Nerova");

    // Paged listings are followed to the end, on this hub even when a
    // mirror's links name the hub it mirrors.
    server->setPageSize(1);
    EXPECT_EQ(hub->listFiles("org/repo", std::nullopt, session), all);
    server->setPageSize(2, "huggingface.co");
    EXPECT_EQ(hub->listFiles("org/repo", std::nullopt, session), all);
    EXPECT_EQ(server->requestsTo("cursor=2").size(), 2u);
    server->setPageSize(0);

    struct Case {
        nlohmann::json rule;
        MultiSourceError::Kind kind;
        int status;
    };
    const Case cases[] = {
        {{{"match", "/api/"}, {"status", 404}, {"body", "{}"}}, MultiSourceError::Kind::httpStatus, 404},
        {{{"match", "/api/"}, {"status", 503}, {"body", "busy"}}, MultiSourceError::Kind::httpStatus, 503},
        {{{"match", "/api/"}, {"status", 200}, {"body", "<html>captive portal</html>"}, {"contentType", "text/html"}},
         MultiSourceError::Kind::invalidListing, 0},
    };
    for (const auto& c : cases) {
        server->setRules({c.rule});
        for (const ModelHub* h : {static_cast<const ModelHub*>(hub.get()), static_cast<const ModelHub*>(&modelScope)}) {
            try {
                (void)h->listFiles("org/repo", std::nullopt, session);
                FAIL() << c.rule.dump();
            } catch (const MultiSourceError& e) {
                EXPECT_EQ(e.kind(), c.kind) << c.rule.dump();
                EXPECT_EQ(e.subject(), "list org/repo");
                if (c.status)
                    EXPECT_EQ(e.status(), c.status);
            }
        }
    }
    // 299 is a success.
    server->setRules({{{"match", "/api/models/"}, {"status", 299}, {"body", "[]"}}});
    EXPECT_TRUE(hub->listFiles("org/repo", std::nullopt, session).empty());
}

} // namespace
