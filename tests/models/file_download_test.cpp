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
                .size = expected, .sha256 = std::move(sha256), .budget = budget,
                .destinationRoot = staging / "model", .partialRoot = staging / ".partial-model"};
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

TEST_F(FileDownload, PartialFileResumesOnlyWhenItsBytesAreKnownToBeThisFiles)
{
    // Bytes left by a transfer that broke off carry a record of their
    // source: they are resumed, from another URL too when the listed
    // checksum is the same, and from the same URL (If-Range) when there is
    // none. Bytes of unknown origin, or unchecked bytes from another URL,
    // are fetched again.
    lodra::test::writePatternFile(hubRoot / "org/copy/c/b.bin", fileSize);
    const std::string copyUrl = hub->fileURL("org/copy", "c/b.bin");
    struct Case {
        const char* name;
        bool hashed;
        bool fromOtherUrl;
        bool recorded;
        bool resumed;
    };
    const Case cases[] = {
        {"hashed, same URL", true, false, true, true},
        {"hashed, other URL", true, true, true, true},
        {"unhashed, same URL", false, false, true, true},
        {"unhashed, other URL", false, true, true, false},
        {"no record", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->reset();
        fs::remove_all(staging / ".partial-model");
        fs::remove(destination);
        const std::optional<std::string> hash = c.hashed ? std::optional(sourceHash()) : std::nullopt;
        if (c.recorded) {
            server->setRules({{{"match", "b.bin"}, {"times", 1}, {"dropAfter", 1'500'000}}});
            auto first = request(fileSize, hash);
            if (c.fromOtherUrl)
                first.url = copyUrl;
            EXPECT_THROW(fetch(first), HttpError);
        } else {
            lodra::test::writePrefix(source, partial, 1'500'000);
        }
        ASSERT_EQ(fs::file_size(partial), 1'500'000u);
        const auto counts = fetch(request(fileSize, hash));
        EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
        const auto last = server->requestsTo("/org/repo/resolve/main/c/b.bin").back();
        EXPECT_EQ(last.hasHeader("Range"), c.resumed);
        EXPECT_EQ(counts.front() == 1'500'000, c.resumed);
        if (c.resumed && !c.fromOtherUrl)
            EXPECT_FALSE(last.header("If-Range").empty()); // the server confirms the bytes are its file's
        EXPECT_FALSE(fs::exists(partial));
    }
}

TEST_F(FileDownload, FileChangedUpstreamBetweenAttemptsArrivesWhole)
{
    // No checksum: only the ETag ties the bytes on disk to the file. The
    // file changes (same size) after the first attempt broke off; a server
    // that honours If-Range sends it whole, one that ignores it sends a
    // range of the new file, which is refused and fetched whole.
    for (const bool serverHonoursIfRange : {true, false}) {
        SCOPED_TRACE(serverHonoursIfRange);
        server->reset();
        fs::remove(destination);
        lodra::test::writePatternFile(source, fileSize, 1);
        server->setRules({{{"match", "b.bin"}, {"times", 1}, {"dropAfter", 1'000'000}}});
        EXPECT_THROW(fetch(), HttpError);
        lodra::test::writePatternFile(source, fileSize, 9); // new bytes, new ETag
        if (!serverHonoursIfRange)
            server->setRules({{{"match", "b.bin"}, {"ignoreIfRange", true}}});
        fetch();
        EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
        const auto requests = server->requestsTo("b.bin");
        ASSERT_EQ(requests.size(), serverHonoursIfRange ? 2u : 3u);
        EXPECT_EQ(requests[1].header("Range"), "bytes=1000000-");
        EXPECT_FALSE(requests[1].header("If-Range").empty());
        EXPECT_FALSE(requests.back().hasHeader("Range") && !serverHonoursIfRange);
    }
}

TEST_F(FileDownload, AnErrorPageNeverReachesThePartialFile)
{
    // Pages in place of the file, with the file's type or their own, whole
    // or cut short, on a fresh start and on a resume: none of their bytes
    // are kept, and bytes received before stay as they were.
    const std::string html = "<!DOCTYPE html><html><body>Rate limited. Try again later.</body></html>";
    struct Case {
        const char* name;
        nlohmann::json rule;
        bool resuming;
    };
    const Case cases[] = {
        {"html page", {{"status", 200}, {"body", html}, {"contentType", "text/html; charset=utf-8"}}, false},
        {"html page cut short", {{"status", 200}, {"body", html}, {"contentType", "text/html"}, {"dropAfter", 20}}, false},
        {"html page as a file", {{"status", 200}, {"body", "\n " + html}, {"contentType", "application/octet-stream"}}, false},
        {"json error", {{"status", 200}, {"body", R"({"error":"Repository not found"})"}}, false},
        {"html range", {{"status", 206}, {"body", html}, {"contentType", "text/html"},
                        {"headers", {{"Content-Range", "bytes 700000-700072/3000000"}}}}, true},
    };
    const std::string hash = sourceHash();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->reset();
        fs::remove_all(staging / ".partial-model");
        if (c.resuming) {
            server->setRules({{{"match", "b.bin"}, {"times", 1}, {"dropAfter", 700'000}}});
            EXPECT_THROW(fetch(request(fileSize, hash)), HttpError);
        }
        auto rule = c.rule;
        rule["match"] = "b.bin";
        rule["times"] = 1;
        server->setRules({rule});
        try {
            fetch(request(fileSize, hash));
            FAIL() << "a page was taken for the file";
        } catch (const MultiSourceError& e) {
            EXPECT_EQ(e.kind(), MultiSourceError::Kind::notTheFile);
            EXPECT_EQ(e.subject(), "b.bin");
        }
        EXPECT_FALSE(fs::exists(destination));
        if (c.resuming)
            EXPECT_EQ(lodra::test::readFile(partial), lodra::test::readFile(source).substr(0, 700'000));
        else
            EXPECT_FALSE(fs::exists(partial));
        // The next attempt gets the file, byte for byte.
        fetch(request(fileSize, hash));
        EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
        fs::remove(destination);
    }
}

TEST_F(FileDownload, LinksPlantedInThePartialFolderAreNotFollowed)
{
    // A link where the partial file belongs, and one where its folder
    // belongs: the transfer replaces them and writes nothing outside.
    TempDir outside;
    const fs::path victim = outside / "victim.txt";
    struct Case {
        const char* name;
        fs::path link;
        fs::path target;
    };
    const Case cases[] = {
        {"partial file", partial, victim},
        {"partial folder", partial.parent_path(), outside / "folder"},
        {"record", fs::path(partial.string() + ".source"), victim},
        {"destination folder", destination.parent_path(), outside / "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(staging.path());
        std::ofstream(victim) << "keep me";
        fs::create_directories(outside / "folder");
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.target, c.link);
        fetch(request(fileSize, sourceHash()));
        EXPECT_EQ(lodra::test::readFile(destination), lodra::test::readFile(source));
        EXPECT_EQ(lodra::test::readFile(victim), "keep me");
        EXPECT_TRUE(fs::is_empty(outside / "folder"));
        EXPECT_FALSE(fs::is_symlink(destination.parent_path()));
    }
}

TEST_F(FileDownload, ServerIgnoringTheRangeRewritesFromTheStart)
{
    server->setRules({{{"match", "b.bin"}, {"times", 1}, {"dropAfter", 1'500'000}}});
    EXPECT_THROW(fetch(), HttpError);
    server->setRules({{{"match", "b.bin"}, {"ignoreRange", true}}});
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
    // The partial files come from transfers that broke off: the whole file
    // received against a larger listed size, and half of it.
    const nlohmann::json misplaced = {{"match", "b.bin"}, {"headers", {{"Content-Range", "bytes 0-2999999/3000000"}}}};
    const nlohmann::json half = {{"match", "b.bin"}, {"times", 1}, {"dropAfter", 1'500'000}};
    for (const bool answer416 : {true, false}) {
        server->reset();
        fs::remove(destination);
        if (answer416) {
            EXPECT_THROW(fetch(fileSize + 10), MultiSourceError);
        } else {
            server->setRules({half});
            EXPECT_THROW(fetch(), HttpError);
        }
        server->reset();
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
    server->setRules({half});
    EXPECT_THROW(fetch(), HttpError);
    server->setRules({{{"match", "b.bin"}, {"status", 206}, {"body", "xyz"},
                       {"contentType", "application/octet-stream"},
                       {"headers", {{"Content-Range", "bytes 7-9/3000000"}}}}});
    try {
        fetch();
        FAIL() << "misplaced range appended";
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e, MultiSourceError::rangeMismatch("b.bin", 0, 7));
    }
    EXPECT_EQ(server->requestsTo("b.bin").size(), 3u);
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
            fetch(request(fileSize, sourceHash()));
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
    // As ModelScope's own clients ask.
    EXPECT_EQ(server->requestsTo("/api/v1/models/org/repo/repo/files").back().target,
              "/api/v1/models/org/repo/repo/files?Revision=master&Recursive=True");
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
