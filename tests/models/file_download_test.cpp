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

#include <numeric>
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
        destination = staging / "model/c/b.bin";
        partial = staging / ".partial-model/c/b.bin";
    }

    FileDownloadRequest request(std::optional<std::int64_t> expected = fileSize,
                                std::optional<std::string> sha256 = std::nullopt, ByteBudget* budget = nullptr)
    {
        return {.url = hub->fileURL("org/repo", "c/b.bin"), .destination = destination, .partial = partial,
                .size = expected, .sha256 = std::move(sha256), .budget = budget};
    }
    // Runs the transfer; returns the byte counts credited.
    std::vector<std::int64_t> fetch(const FileDownloadRequest& file, std::stop_token stop = {})
    {
        std::vector<std::int64_t> counts;
        downloadFile(file, session, [&](std::int64_t n) { counts.push_back(n); }, stop, quick);
        return counts;
    }
    std::vector<std::int64_t> fetch(std::optional<std::int64_t> expected = fileSize, std::stop_token stop = {})
    {
        return fetch(request(expected), stop);
    }
    // The SHA-256 the hub lists for the source file.
    std::string sourceHash() const
    {
        for (const auto& file : hub->listFiles("org/repo", std::nullopt, session))
            if (file.path == "c/b.bin")
                return file.sha256.value();
        throw std::runtime_error("c/b.bin is not listed");
    }

    TempDir hubRoot;
    TempDir staging;
    fs::path source, destination, partial;
    std::unique_ptr<MockHubServer> server;
    std::unique_ptr<HuggingFaceHub> hub;
    HttpSession session{{.direct = true,
                         .idleTimeout = quick.downloadIdle,
                         .lowSpeedBytesPerSecond = 1000,
                         .lowSpeedTime = std::chrono::seconds(1)}};
};

TEST_F(FileDownload, NewFileArrivesInLargeWritesEachCredited)
{
    const auto counts = fetch();
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::int64_t{0}), fileSize);
    for (size_t i = 0; i + 1 < counts.size(); ++i)
        EXPECT_GE(counts[i], static_cast<std::int64_t>(downloadWriteBytes)) << i;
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

TEST_F(FileDownload, RangeTheServerWillNotHonourFallsBackToOneWholeFetch)
{
    // Size unknown, so a complete partial file is resumed past its end (416);
    // a 206 from the wrong place is refused the same way.
    const nlohmann::json misplaced = {{"match", "b.bin"}, {"headers", {{"Content-Range", "bytes 0-2999999/3000000"}}}};
    for (const bool answer416 : {true, false}) {
        server->reset();
        fs::remove(destination);
        lodra::test::writePrefix(source, partial, answer416 ? fileSize : 1'500'000);
        if (!answer416)
            server->setRules({misplaced});
        fetch(answer416 ? std::nullopt : std::optional<std::int64_t>(fileSize));
        EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source)) << answer416;
        const auto requests = server->requestsTo("b.bin");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_TRUE(requests[0].hasHeader("Range"));
        EXPECT_FALSE(requests[1].hasHeader("Range"));
    }

    // A server that answers every request from elsewhere gets one retry only.
    server->reset();
    fs::remove(destination);
    server->setRules({{{"match", "b.bin"}, {"status", 206}, {"body", "xyz"},
                       {"headers", {{"Content-Range", "bytes 7-9/3000000"}}}}});
    lodra::test::writePrefix(source, partial, 1'500'000);
    try {
        fetch();
        FAIL() << "misplaced range appended";
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e, MultiSourceError::rangeMismatch("b.bin", 0, 7));
    }
    EXPECT_EQ(server->requestsTo("b.bin").size(), 2u);
    EXPECT_FALSE(fs::exists(destination));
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

TEST_F(FileDownload, DroppedConnectionKeepsEveryByteForTheNextAttempt)
{
    // Cut before the first mebibyte, and again after a few.
    for (const std::int64_t cut : {500'000, 2'500'001}) {
        server->reset();
        fs::remove(partial);
        fs::remove(destination);
        server->setRules({{{"match", "b.bin"}, {"times", 1}, {"dropAfter", cut}}});
        try {
            fetch();
            FAIL() << "truncated body accepted";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::interrupted);
        }
        EXPECT_EQ(fs::file_size(partial), static_cast<std::uintmax_t>(cut));
        fetch(request(fileSize, sourceHash()));
        EXPECT_EQ(server->requestsTo("b.bin").at(1).header("Range"), "bytes=" + std::to_string(cut) + "-");
        EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
    }
}

TEST_F(FileDownload, ListedHashDecidesWhetherTheFileIsKept)
{
    const std::string right = sourceHash();
    std::string wrong = right;
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    fetch(request(fileSize, right));
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));

    fs::remove(destination);
    try {
        fetch(request(fileSize, wrong));
        FAIL() << "wrong hash accepted";
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e, MultiSourceError::hashMismatch("b.bin", wrong, right));
    }
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(partial)); // the next attempt starts afresh
}

TEST_F(FileDownload, NeverWritesMoreThanAllowed)
{
    // Files of unknown size draw on a shared budget; a listed size is a cap
    // of its own. With a length announced, the refusal comes before any
    // byte is written; without one, when the cap is reached.
    struct Case {
        const char* name;
        nlohmann::json rule;
        std::optional<std::int64_t> size;
        std::int64_t budget;
        MultiSourceError::Kind kind;
    };
    const nlohmann::json noLength = {{"match", "b.bin"}, {"noLength", true}};
    const nlohmann::json endless = {{"match", "b.bin"}, {"noLength", true}, {"generate", 200'000'000}};
    const Case cases[] = {
        {"announced, unknown size", nlohmann::json::object(), std::nullopt, 1'000'000, MultiSourceError::Kind::tooLarge},
        {"endless, unknown size", endless, std::nullopt, 3'000'000, MultiSourceError::Kind::tooLarge},
        {"unannounced, listed smaller", noLength, 1'000'000, 1'000'000'000, MultiSourceError::Kind::sizeMismatch},
    };
    for (const auto& c : cases) {
        server->reset();
        if (!c.rule.empty())
            server->setRules({c.rule});
        ByteBudget budget(c.budget);
        try {
            fetch(request(c.size, std::nullopt, &budget));
            FAIL() << c.name;
        } catch (const MultiSourceError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
        }
        EXPECT_FALSE(fs::exists(partial)) << c.name;
        EXPECT_FALSE(fs::exists(destination)) << c.name;
    }
    // Without a length, a file within its listed size still arrives.
    server->setRules({noLength});
    ByteBudget budget(fileSize);
    fetch(request(std::nullopt, sourceHash(), &budget));
    EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
}

TEST_F(FileDownload, ErrorStatusesAndSilentServersFail)
{
    server->setRules({{{"match", "b.bin"}, {"times", 1}, {"status", 404}, {"body", "{}"}},
                      {{"match", "b.bin"}, {"times", 1}, {"delay", 30}},
                      {{"match", "b.bin"}, {"times", 1}, {"throttle", 20}}});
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
    // The idle timeout (1.5 s) ended it, not the answer 30 s away; the
    // ceiling leaves room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

    // A trickle keeps the connection busy but falls below the speed floor.
    const auto trickleStarted = std::chrono::steady_clock::now();
    try {
        fetch();
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::timedOut);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - trickleStarted, std::chrono::seconds(15)); // not the hours of the whole trickle
    EXPECT_TRUE(fs::exists(partial)); // what trickled in is kept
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
    auto moved = request();
    moved.url = server->url() + "/moved/b.bin";
    downloadFile(moved, session, nullptr, {}, quick);
    EXPECT_EQ(fs::file_size(destination), static_cast<std::uintmax_t>(fileSize));
    try {
        downloadFile({.url = server->url() + "/loop", .destination = staging / "x.bin", .partial = staging / "x.part"},
                     session, nullptr, {}, quick);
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
    const std::string bHash = sourceHash();
    const std::vector<std::pair<std::string, std::int64_t>> all{{"a.bin", 10}, {"c/b.bin", fileSize}, {"d/e.bin", 20}};
    ASSERT_EQ(viaHub.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(viaHub[i].path, all[i].first);
        EXPECT_EQ(viaHub[i].size, all[i].second);
        EXPECT_EQ(viaHub[i].sha256.value_or("").size(), 64u);
    }
    EXPECT_EQ(viaHub[1].sha256, bHash);
    EXPECT_EQ(modelScope.listFiles("org/repo", std::nullopt, session), viaHub);
    const std::vector<RemoteModelFile> d{viaHub[2]};
    EXPECT_EQ(hub->listFiles("org/repo", std::string("d"), session), d);
    EXPECT_EQ(modelScope.listFiles("org/repo", std::string("d"), session), d);
    // Listing requests are plain: no User-Agent of ours.
    for (const auto& r : server->requestsTo("/api/"))
        EXPECT_NE(r.header("User-Agent"), "morsk-eval/Nerova");

    // Paged listings are followed to the end, on this hub even when a
    // mirror's links name the hub it mirrors.
    server->setPageSize(1);
    EXPECT_EQ(hub->listFiles("org/repo", std::nullopt, session), viaHub);
    server->setPageSize(2, "huggingface.co");
    EXPECT_EQ(hub->listFiles("org/repo", std::nullopt, session), viaHub);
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
