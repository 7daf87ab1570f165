// The multi-source downloader against hubs that misbehave: names that
// collide with partial files, missing or absurd sizes, stalls and trickles,
// cut connections, endless listings and bytes that do not match their
// checksum. Each ends in a typed error or a correct installation within
// seconds.
#include "Nerova/models/hugging_face_hub.h"
#include "Nerova/models/model_library.h"
#include "Nerova/models/model_scope_hub.h"
#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/resumable_file_download.h"

#include "tests/models/hub_fixtures.h"
#include "tests/models/main_queue.h"
#include "tests/models/multi_source_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace nerova;
using lodra::test::delayProbe;
using lodra::test::failProbe;
using lodra::test::MultiSource;
using lodra::test::TempDir;
namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

class HostileHub : public MultiSource {
protected:
    // The model is expected to be about `estimate` bytes.
    static SpeechModelDescriptor model(std::int64_t estimate)
    {
        auto d = repoModel();
        d.estimatedBytes = estimate;
        return d;
    }
    // Runs the download; the error it ends with (fails the test when none).
    MultiSourceError failure(const SpeechModelDescriptor& d)
    {
        try {
            downloader().download(d, nullptr, {});
        } catch (const MultiSourceError& e) {
            return e;
        }
        ADD_FAILURE() << "download succeeded";
        return MultiSourceError::allSourcesUnreachable();
    }
    static std::int64_t bytesBelow(const fs::path& folder)
    {
        std::int64_t total = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file())
                total += static_cast<std::int64_t>(e.file_size());
        return total;
    }
    static json hfListing(const std::vector<json>& entries) { return {{"match", "/tree/main"}, {"body", json(entries).dump()}}; }
};

TEST_F(HostileHub, ListingNamingAFileAndItsPartialNameInstallsBoth)
{
    // a.bin is cut on the first hub, so its partial file exists while
    // "a.bin.part", a file of its own, arrives.
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 2'500'000, 1);
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin.part", 1'500'000, 2);
    modelScope->setRules({delayProbe(0.4)});
    huggingFace->setRules({failProbe(503)});
    mirror->setRules({{{"match", "/resolve/main/a\\.bin$"}, {"dropAfter", 1'200'000}}});

    const fs::path folder = downloader(1).download(repoModel(), nullptr, {});

    EXPECT_EQ(lodra::test::readFile(folder / "a.bin"), lodra::test::readFile(hubRoot / "org/repo/a.bin"));
    EXPECT_EQ(lodra::test::readFile(folder / "a.bin.part"), lodra::test::readFile(hubRoot / "org/repo/a.bin.part"));
    EXPECT_FALSE(fs::exists(partialFolderFor(folder)));
}

TEST_F(HostileHub, MissingOrAbsurdSizesCannotFillTheDisk)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 10);
    const json endless = {{"match", "/resolve/main/a\\.bin$"}, {"method", "GET"}, {"noLength", true}, {"generate", 2'000'000'000}};
    const std::int64_t petabyte = 1'000'000'000'000'000;
    struct Case {
        const char* name;
        std::vector<json> rules;
        std::int64_t estimate;
        MultiSourceError::Kind kind;
        bool fileRequested;
    };
    const Case cases[] = {
        // No size listed, no length sent, no end: stopped at the catalog's
        // size with its margin.
        {"no size", {hfListing({{{"type", "file"}, {"path", "a.bin"}}}), endless}, 1'000'000,
         MultiSourceError::Kind::tooLarge, true},
        // A size far beyond the catalog's: refused before any transfer.
        {"huge size", {hfListing({{{"type", "file"}, {"path", "a.bin"}, {"size", petabyte}}})}, 1'000'000,
         MultiSourceError::Kind::tooLarge, false},
        // A size the catalog expects but the disk cannot hold.
        {"no room", {hfListing({{{"type", "file"}, {"path", "a.bin"}, {"size", petabyte}}})}, petabyte,
         MultiSourceError::Kind::insufficientSpace, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(staging.path());
        huggingFace->reset();
        onlyReachable(*huggingFace, c.rules);
        const auto started = Clock::now();
        EXPECT_EQ(failure(model(c.estimate)).kind(), c.kind) << c.name;
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(25)) << c.name;
        EXPECT_EQ(huggingFace->requestsTo("/resolve/main/a.bin").empty(), !c.fileRequested) << c.name;
        EXPECT_LT(bytesBelow(staging.path()), 40'000'000) << c.name;
    }
}

TEST_F(HostileHub, StalledOrTricklingHubGivesWayToTheNext)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 300'000, 1);
    struct Case {
        const char* name;
        json rule;
    };
    const Case cases[] = {
        {"listing stalls", {{"match", "/tree/main"}, {"delay", 30}}},
        {"file trickles", {{"match", "/resolve/main/a\\.bin$"}, {"method", "GET"}, {"throttle", 20}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(staging.path());
        for (auto* h : {modelScope.get(), huggingFace.get(), mirror.get()})
            h->reset();
        // The misbehaving hub answers its probes first.
        huggingFace->setRules({c.rule});
        modelScope->setRules({delayProbe(0.3)});
        mirror->setRules({failProbe(503)});
        const auto started = Clock::now();
        const fs::path folder = downloader().download(repoModel(), nullptr, {});
        EXPECT_EQ(lodra::test::readFile(folder / "a.bin"), lodra::test::readFile(hubRoot / "org/repo/a.bin")) << c.name;
        // Both of its candidates were given up, each within a few seconds.
        EXPECT_EQ(logged("[modeldl] HuggingFace(").size(), 2u) << c.name;
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(25)) << c.name;
        std::lock_guard lock(logMutex);
        logLines.clear();
    }
}

TEST_F(HostileHub, ListingOfFiftyThousandFilesIsATypedError)
{
    std::vector<json> entries;
    for (int i = 0; i < 50'000; ++i)
        entries.push_back({{"type", "file"}, {"path", "f" + std::to_string(i) + ".bin"}, {"size", 1}});
    onlyReachable(*huggingFace, {hfListing(entries)});
    const MultiSourceError e = failure(model(1'000'000));
    EXPECT_EQ(e.kind(), MultiSourceError::Kind::tooManyFiles);
    EXPECT_EQ(e.subject(), "list org/repo");
    EXPECT_TRUE(huggingFace->requestsTo("/resolve/main/f").empty());
}

TEST_F(HostileHub, BytesThatDoNotMatchTheListedHashAreDiscarded)
{
    const fs::path source = hubRoot / "org/repo/b.bin";
    lodra::test::writePatternFile(source, 2'000'000);
    // The mirror answers first and serves other bytes of the right length.
    mirror->setRules({{{"match", "/resolve/main/b\\.bin$"}, {"generate", 2'000'000}}});
    huggingFace->setRules({delayProbe(0.3)});
    modelScope->setRules({failProbe(503)});

    const fs::path folder = downloader().download(repoModel(), nullptr, {});

    EXPECT_EQ(lodra::test::readFile(folder / "b.bin"), lodra::test::readFile(source));
    const auto failures = logged(" failed: ");
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& line : failures)
        EXPECT_NE(line.find("downloadHashMismatch(b.bin)"), std::string::npos) << line;
    // The bad bytes were not resumed from: the good hub sent the whole file.
    const auto good = huggingFace->requestsTo("/resolve/main/b.bin");
    ASSERT_EQ(good.size(), 1u);
    EXPECT_FALSE(good[0].hasHeader("Range"));
}

TEST_F(HostileHub, LibraryAnnouncesTheFailureOfAHostileDownload)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/b.bin", 100'000);
    onlyReachable(*huggingFace, {{{"match", "/resolve/main/b\\.bin$"}, {"generate", 100'000}}});
    lodra::test::MainQueue queue;
    TempDir store;
    std::vector<ModelLibraryEvent> events;
    ModelLibrary library({repoModel()}, store.path(), {}, std::make_shared<MultiSourceModelDownloader>(downloader()),
                         queue.executor());
    library.setOnEvent([&](const ModelLibraryEvent& e) { events.push_back(e); });
    library.download("test-model");
    ASSERT_TRUE(queue.runUntil([&] { return !library.hasDownloadTask("test-model"); }));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, ModelLibraryEvent::Kind::failed);
    EXPECT_EQ(events.back().error.reason, ErrorReason::downloadHashMismatch) << describe(events.back().error);
    EXPECT_EQ(events.back().error.args, std::vector<std::string>{"b.bin"});
    EXPECT_FALSE(fs::exists(store / "test-model"));
}

} // namespace

namespace {

TEST_F(HostileHub, SizeComesFromTheHubsOwnAnswerWhenItsStorageRefusesHead)
{
    // The hub cannot list; it answers a size question for an LFS file with a
    // redirect to its storage, which refuses HEAD (signed for GET): the
    // size and SHA-256 come from the redirect itself. A file kept in git is
    // answered by the hub, with its blob id as ETag.
    const fs::path model = hubRoot / "org/repo/model.onnx";
    const fs::path tokens = hubRoot / "org/repo/tokens.txt";
    lodra::test::writePatternFile(model, 900'000, 1);
    lodra::test::writePatternFile(tokens, 3'000, 2);
    onlyReachable(*huggingFace, {{{"match", "/tree/main"}, {"status", 404}, {"body", "{}"}}});
    huggingFace->configure({{"storage", true}, {"gitFiles", "tokens\\.txt$"}});

    const fs::path folder = downloader().download(repoModel(std::vector<std::string>{"model.onnx", "tokens.txt"}),
                                                  nullptr, {});

    EXPECT_EQ(lodra::test::readFile(folder / "model.onnx"), lodra::test::readFile(model));
    EXPECT_EQ(lodra::test::readFile(folder / "tokens.txt"), lodra::test::readFile(tokens));
    for (const auto& r : huggingFace->requestsTo("/_storage/"))
        EXPECT_EQ(r.method, "GET") << r.target;
    EXPECT_EQ(huggingFace->requestsTo("/resolve/main/model.onnx").at(0).method, "HEAD");
    EXPECT_TRUE(logged(" failed: ").empty());
}

TEST_F(HostileHub, ErrorPageFromOneSourceNeverCorruptsTheFileTheNextOneSends)
{
    // tokens.txt has no checksum anywhere. The first source answers with an
    // error page, with or without its type, and drops the connection; the
    // next source's file is installed byte for byte.
    const fs::path tokens = hubRoot / "org/repo/tokens.txt";
    lodra::test::writePatternFile(tokens, 5'000, 3);
    const std::string page = "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>\n";
    for (const char* type : {"text/html", "application/octet-stream"}) {
        SCOPED_TRACE(type);
        fs::remove_all(staging.path());
        for (auto* h : {modelScope.get(), huggingFace.get(), mirror.get()}) {
            h->reset();
            h->configure({{"unhashed", "tokens\\.txt$"}});
        }
        huggingFace->setRules({{{"match", "/resolve/main/tokens\\.txt$"}, {"status", 200}, {"body", page},
                                {"contentType", type}, {"dropAfter", 40}}});
        mirror->setRules({delayProbe(0.3)});
        modelScope->setRules({failProbe(503)});

        const fs::path folder = downloader().download(repoModel(), nullptr, {});

        EXPECT_EQ(lodra::test::readFile(folder / "tokens.txt"), lodra::test::readFile(tokens));
        EXPECT_FALSE(mirror->requestsTo("/resolve/main/tokens.txt").at(0).hasHeader("Range"));
    }
}

TEST_F(HostileHub, PartialFolderIsMadeFreshAndPrivate)
{
    // A link planted where the partial-file folder belongs leads elsewhere:
    // it is replaced by a private folder, and nothing is written there.
    TempDir outside;
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 4'000'000, 1);
    // Both candidates of the hub break off, each after 1.2 MB.
    onlyReachable(*huggingFace, {{{"match", "/resolve/main/a\\.bin$"}, {"times", 2}, {"dropAfter", 1'200'000}}});
    fs::create_directories(staging / "test-model");
    fs::create_symlink(outside.path(), partialFolderFor(staging / "test-model"));

    EXPECT_THROW(downloader().download(repoModel(), nullptr, {}), HttpError);

    const fs::path partials = partialFolderFor(staging / "test-model");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    ASSERT_FALSE(fs::is_symlink(partials));
    EXPECT_EQ(fs::status(partials).permissions() & fs::perms::all, fs::perms::owner_all);
    // The bytes kept there are resumed by the next attempt.
    const fs::path folder = downloader().download(repoModel(), nullptr, {});
    EXPECT_EQ(lodra::test::readFile(folder / "a.bin"), lodra::test::readFile(hubRoot / "org/repo/a.bin"));
    EXPECT_EQ(huggingFace->requestsTo("/resolve/main/a.bin").back().header("Range"), "bytes=2400000-");
}

// A hub over TLS whose answers send the client on to plain http.
class SecureHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            unsetenv(name);
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                    "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost "
                                    "-keyout '"
                                    + (keys / "key.pem").string() + "' -out '" + (keys / "cert.pem").string()
                                    + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
        lodra::test::writePatternFile(hubRoot / "org/repo/model.onnx", 50'000, 1);
        secure = std::make_unique<lodra::test::MockHubServer>(
            hubRoot.path(), lodra::test::MockHubServer::Mode::hub,
            lodra::test::MockHubServer::Tls{keys / "cert.pem", keys / "key.pem"});
        plain = std::make_unique<lodra::test::MockHubServer>(hubRoot.path());
    }

    TempDir keys;
    TempDir hubRoot;
    TempDir staging;
    std::unique_ptr<lodra::test::MockHubServer> secure, plain;
};

TEST_F(SecureHub, RedirectFromHttpsToHttpIsRefusedForEveryRequest)
{
    MultiSourceModelDownloader downloader(
        staging.path(), "ggerganov/whisper.cpp", 5,
        {.sources = {std::make_shared<HuggingFaceHub>("HuggingFace", secure->host(), "https"),
                     std::make_shared<ModelScopeHub>("ModelScope", secure->host(), "https")},
         .timeouts = lodra::test::quick,
         .certificateAuthorities = (keys / "cert.pem").string()});
    HttpSession session({.direct = true, .certificateAuthorities = (keys / "cert.pem").string()});
    const HuggingFaceHub hub("HuggingFace", secure->host(), "https");
    const ModelScopeHub modelScope("ModelScope", secure->host(), "https");

    // Over https throughout, everything works.
    EXPECT_EQ(hub.listFiles("org/repo", std::nullopt, session).size(), 1u);
    downloadFile({.url = hub.fileURL("org/repo", "model.onnx"), .destination = staging / "a/model.onnx",
                  .partial = staging / "a.part/model.onnx"},
                 session, nullptr, {}, lodra::test::quick);
    EXPECT_EQ(fs::file_size(staging / "a/model.onnx"), 50'000u);

    // Every request sent on to plain http is refused, never sent.
    secure->setRules({{{"match", "^/(api|org)/"}, {"redirect", plain->url() + "/elsewhere"}}});
    auto refused = [](const std::function<void()>& request, const char* what) {
        try {
            request();
            ADD_FAILURE() << what << " followed the redirect";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::insecureRedirect) << what << ": " << e.what();
            EXPECT_EQ(e.reason(), ErrorReason::httpInsecureRedirect) << what;
        }
    };
    refused([&] { (void)hub.listFiles("org/repo", std::nullopt, session); }, "listing");
    refused([&] { (void)modelScope.listFiles("org/repo", std::nullopt, session); }, "ModelScope listing");
    refused([&] {
        downloadFile({.url = hub.fileURL("org/repo", "model.onnx"), .destination = staging / "b/model.onnx",
                      .partial = staging / "b.part/model.onnx"},
                     session, nullptr, {}, lodra::test::quick);
    }, "file");
    EXPECT_FALSE(fs::exists(staging / "b/model.onnx"));
    // The probe follows it no more than a file does: unreachable.
    EXPECT_TRUE(downloader.probeCandidates("org/repo").empty());
    // A size question does not follow another host's redirect at all: the
    // redirect's own headers are the answer.
    const auto sizes = downloader.headSizes("org/repo", {"model.onnx"}, hub, session);
    EXPECT_FALSE(sizes.at(0).size);
    EXPECT_TRUE(plain->requests().empty());
}

} // namespace
