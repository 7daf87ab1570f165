// The multi-source downloader against three mock hubs on 127.0.0.1
// (ModelScope style, Hugging Face style and its mirror) and a forward proxy.
#include "Nerova/core/log.h"
#include "Nerova/models/hugging_face_hub.h"
#include "Nerova/models/model_library.h"
#include "Nerova/models/model_scope_hub.h"
#include "Nerova/models/multi_source_downloader.h"
#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/whisper_model_downloader.h"

#include "tests/models/hub_fixtures.h"
#include "tests/models/main_queue.h"
#include "tests/models/mock_hub_server.h"
#include "tests/models/multi_source_fixture.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace nerova;
using lodra::test::MockHubServer;
using lodra::test::TempDir;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using lodra::test::MultiSource;
using lodra::test::delayProbe;
using lodra::test::failProbe;

TEST_F(MultiSource, ProbesOrderCandidatesByAnswerTimeAndDropServerErrors)
{
    fs::create_directories(hubRoot / "org/repo");
    timeouts = lodra::test::patientProbes;
    modelScope->setRules({delayProbe(1)});
    huggingFace->setRules({failProbe(503)});
    mirror->setRules({failProbe(404)}); // the repository is missing there, but the hub answers
    const auto found = downloader().probeCandidates("org/repo");
    EXPECT_EQ(hubNames(found), (std::vector<std::string>{"HF-Mirror", "HF-Mirror", "ModelScope", "ModelScope"}));
    EXPECT_EQ(found.front().label().substr(0, 10), "HF-Mirror(");
    // Every probe carries our User-Agent.
    for (const auto& r : modelScope->requests())
        EXPECT_EQ(r.header("User-Agent"), "morsk-eval/Nerova");
}

TEST_F(MultiSource, NoAnswerWithinTheProbeTimeoutsMeansAllSourcesUnreachable)
{
    modelScope->setRules({failProbe(503)});
    huggingFace->setRules({delayProbe(30)});
    // Nothing listens on port 1 of the loopback interface.
    auto hubs = MultiSourceModelDownloader::Options{
        .sources = {std::make_shared<ModelScopeHub>("ModelScope", modelScope->host(), "http"),
                    std::make_shared<HuggingFaceHub>("HuggingFace", huggingFace->host(), "http"),
                    std::make_shared<HuggingFaceHub>("HF-Mirror", "127.0.0.1:1", "http")},
        .timeouts = lodra::test::quick};
    MultiSourceModelDownloader d(staging.path(), "ggerganov/whisper.cpp", 5, hubs);
    const auto started = std::chrono::steady_clock::now();
    try {
        d.download(repoModel(), nullptr, {});
        FAIL() << "download without a reachable hub";
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e.kind(), MultiSourceError::Kind::allSourcesUnreachable);
        EXPECT_EQ(e.reason(), ErrorReason::downloadAllSourcesUnreachable);
    }
    // The probe timeouts (1.5 s at most) ended it, not the answer 30 s away;
    // the ceiling leaves room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_TRUE(fs::is_directory(staging / "test-model"));
    EXPECT_TRUE(fs::is_empty(staging / "test-model"));
}

TEST_F(MultiSource, FailedCandidateFallsBackAndTheNextResumesThePartialFile)
{
    const fs::path source = hubRoot / "org/repo/c/b.bin";
    lodra::test::writePatternFile(source, 3'000'000);
    lodra::test::writePatternFile(hubRoot / "org/repo/a.txt", 1000, 2);
    timeouts = lodra::test::patientProbes;
    modelScope->setRules({delayProbe(2)});
    huggingFace->setRules({delayProbe(1)});
    mirror->setRules({{{"match", "b.bin"}, {"dropAfter", 700'000}}}); // before the first mebibyte

    std::mutex m;
    std::vector<double> reports;
    const fs::path result = downloader().download(repoModel(), [&](double f) {
        std::lock_guard lock(m);
        reports.push_back(f);
    }, {});

    EXPECT_EQ(result, staging / "test-model");
    EXPECT_EQ(lodra::test::readFile(result / "c/b.bin"), lodra::test::readFile(source));
    EXPECT_EQ(fs::file_size(result / "a.txt"), 1000u);
    EXPECT_FALSE(anyPartialFile(result));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    // Both mirror candidates failed and said so; each next attempt resumed
    // from the last byte received.
    const auto failures = logged(" failed: ");
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& line : failures) {
        EXPECT_TRUE(line.starts_with("[modeldl] HF-Mirror(")) << line;
        EXPECT_TRUE(line.ends_with(" — trying the next source")) << line;
    }
    const auto probeLine = logged("[modeldl] probed: ");
    ASSERT_EQ(probeLine.size(), 1u);
    EXPECT_TRUE(probeLine[0].starts_with("[modeldl] probed: HF-Mirror(")) << probeLine[0];
    const auto cut = mirror->requestsTo("b.bin");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_FALSE(cut[0].hasHeader("Range"));
    EXPECT_EQ(cut[1].header("Range"), "bytes=700000-");
    const auto resumed = huggingFace->requestsTo("b.bin");
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].header("Range"), "bytes=1400000-");
    EXPECT_TRUE(modelScope->requestsTo("repo/files").empty()); // never needed
}

TEST_F(MultiSource, AtMostFiveTransfersRunAtOnce)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        lodra::test::writePatternFile(hubRoot / "org/repo" / names.back(), 250'000, i);
    }
    // The hub holds the transfers until five were in flight at once, so the
    // first five overlap however slowly this machine starts them; a sixth
    // running beside them would show in the peak.
    onlyReachable(*huggingFace, {{{"match", "/resolve/main/f"}, {"holdUntilInFlight", 5}}});
    downloader(5).download(repoModel(), nullptr, {});

    for (const auto& n : names)
        EXPECT_EQ(fs::file_size(staging / "test-model" / n), 250'000u) << n;
    EXPECT_EQ(huggingFace->peakInFlight(), 5);
    auto transfers = huggingFace->requestsTo("/resolve/main/f");
    ASSERT_EQ(transfers.size(), 10u);
    std::sort(transfers.begin(), transfers.end(), [](auto& a, auto& b) { return a.start < b.start; });
    double firstEnd = transfers[0].end;
    for (int i = 0; i < 5; ++i)
        firstEnd = std::min(firstEnd, transfers[i].end);
    // The hub marks a transfer ended before its last byte goes out, so a
    // sixth that waited for a free slot starts after that.
    EXPECT_GE(transfers[5].start, firstEnd) << "the sixth transfer started before any of the first five ended";
}

TEST_F(MultiSource, NamedFilesComeFromTheListingAndByHeadOnlyWhenItCannotSay)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/model.onnx", 5000, 1);
    lodra::test::writePatternFile(hubRoot / "org/repo/tokens.txt", 300, 2);
    lodra::test::writePatternFile(hubRoot / "org/repo/tokens.txt.extra", 20, 3);
    onlyReachable(*huggingFace);
    auto d = downloader();
    const auto named = repoModel(std::vector<std::string>{"model.onnx", "tokens.txt"});
    d.download(named, nullptr, {});
    // A HEAD, whose size could lie, is never asked while the listing answers.
    for (const auto& r : huggingFace->requests())
        EXPECT_NE(r.method, "HEAD") << r.target;
    EXPECT_EQ(lodra::test::readFile(staging / "test-model/tokens.txt"),
              lodra::test::readFile(hubRoot / "org/repo/tokens.txt"));
    EXPECT_FALSE(fs::exists(staging / "test-model/tokens.txt.extra"));

    // A hub that cannot list: HEAD sizes the named files.
    fs::remove_all(staging / "test-model");
    huggingFace->reset();
    onlyReachable(*huggingFace, {{{"match", "/tree/main"}, {"status", 404}, {"body", "{}"}}});
    d.download(named, nullptr, {});
    EXPECT_EQ(huggingFace->requestsTo("/resolve/main/model.onnx").at(0).method, "HEAD");
    EXPECT_EQ(fs::file_size(staging / "test-model/model.onnx"), 5000u);
    EXPECT_EQ(fs::file_size(staging / "test-model/tokens.txt"), 300u);
    EXPECT_FALSE(fs::exists(staging / "test-model/tokens.txt.extra"));
}

TEST_F(MultiSource, CompleteFilesAreSkippedAndLeftoverPartialsRemoved)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 4000);
    onlyReachable(*huggingFace);
    lodra::test::writePatternFile(staging / "test-model/a.bin", 4000);
    lodra::test::writePatternFile(partialFolderFor(staging / "test-model") / "old/x.bin", 10);
    std::vector<double> reports;
    downloader().download(repoModel(), [&](double f) { reports.push_back(f); }, {});
    EXPECT_TRUE(huggingFace->requestsTo("/resolve/main/a.bin").empty());
    EXPECT_EQ(reports, (std::vector<double>{0.97, 1.0}));
    EXPECT_FALSE(anyPartialFile(staging / "test-model"));
}

TEST_F(MultiSource, EveryCandidateFailingEndsWithTheLastOwnError)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 10);
    const json broken = {{"match", "(/tree/main|/repo/files)"}, {"status", 500}, {"body", "<html>oops</html>"}};
    for (auto* h : {modelScope.get(), huggingFace.get(), mirror.get()})
        h->setRules({broken});
    try {
        downloader().download(repoModel(), nullptr, {});
        FAIL();
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e, MultiSourceError::httpStatus("list org/repo", 500));
    }
    EXPECT_EQ(logged(" — trying the next source").size(), 6u);
    EXPECT_TRUE(fs::is_directory(staging / "test-model")); // kept for the next attempt
}

TEST_F(MultiSource, SourceWithoutTheRepositoryIsPassedOverAtOnce)
{
    // ModelScope answers first, saying the repository is not there (as its
    // own clients read a 404): it is passed over without a further request
    // or a warning, and the download comes from a hub that has it.
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 5'000);
    const json missingHere = {{"match", "/api/v1/models/org/repo$"}, {"status", 404},
                              {"body", R"({"Code":10010205,"Message":"model not found"})"}};
    modelScope->setRules({missingHere});
    huggingFace->setRules({delayProbe(0.3)});
    mirror->setRules({failProbe(503)});

    const fs::path folder = downloader().download(repoModel(), nullptr, {});

    EXPECT_EQ(fs::file_size(folder / "a.bin"), 5'000u);
    for (const auto& r : modelScope->requests())
        EXPECT_EQ(r.target, "/api/v1/models/org/repo") << "only probes";
    EXPECT_EQ(logged("does not hold org/repo").size(), 2u);
    EXPECT_TRUE(logged(" failed: ").empty());

    // No source has it: the download says so, not what the last hub said.
    fs::remove_all(staging.path());
    const json repoNotFound = {{"match", "/resolve/main/\\.gitattributes$"}, {"status", 401},
                               {"body", R"({"error":"Repository not found"})"},
                               {"headers", {{"X-Error-Code", "RepoNotFound"}}}};
    for (auto* h : {huggingFace.get(), mirror.get()}) {
        h->reset();
        h->setRules({repoNotFound});
    }
    try {
        downloader().download(repoModel(), nullptr, {});
        FAIL() << "downloaded from hubs without the repository";
    } catch (const MultiSourceError& e) {
        EXPECT_EQ(e, MultiSourceError::variantNotFound("org/repo"));
    }
    EXPECT_TRUE(huggingFace->requestsTo("/tree/main").empty());
}

TEST_F(MultiSource, CancellingMidDownloadRemovesTheStagingFolder)
{
    // 16 s of transfer at this pace: a cancellation that did not end it
    // would show far past the ceiling below.
    lodra::test::writePatternFile(hubRoot / "org/repo/big.bin", 4'000'000);
    onlyReachable(*huggingFace, {{{"match", "big.bin"}, {"throttle", 250'000}}});
    std::stop_source stop;
    auto d = downloader();
    std::atomic<std::chrono::steady_clock::rep> stoppedAt{0};
    EXPECT_THROW(d.download(repoModel(), [&](double f) {
        if (f > 0 && stop.request_stop()) // once the first bytes arrived
            stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    }, stop.get_token()), DownloadCancelled);
    const auto stopped = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stoppedAt.load()));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(staging / "test-model"));
    EXPECT_TRUE(logged("trying the next source").empty());
}

TEST_F(MultiSource, ListingThatLeavesTheStagingFolderIsRefused)
{
    for (const char* path : {"../../escape.bin", "/tmp/escape.bin", "a/./b.bin"}) {
        const json listing = json::array({{{"type", "file"}, {"path", "ok.bin"}, {"size", 3}},
                                          {{"type", "file"}, {"path", path}, {"size", 5}}});
        onlyReachable(*huggingFace, {{{"match", "/tree/main"}, {"body", listing.dump()}}});
        try {
            downloader().download(repoModel(), nullptr, {});
            FAIL() << path;
        } catch (const MultiSourceError& e) {
            EXPECT_EQ(e, MultiSourceError::unsafeFilePath(path));
        }
        EXPECT_TRUE(huggingFace->requestsTo("ok.bin").empty()); // refused before any transfer
        EXPECT_FALSE(fs::exists(staging.path().parent_path() / "escape.bin"));
        EXPECT_TRUE(fs::is_empty(staging / "test-model"));
    }
}

TEST_F(MultiSource, WhisperVariantComesFromItsFolderOfTheWhisperRepository)
{
    lodra::test::writePatternFile(hubRoot / "whisper/models/openai_whisper-base/a.bin", 100, 1);
    lodra::test::writePatternFile(hubRoot / "whisper/models/openai_whisper-base/c/b.bin", 200, 2);
    lodra::test::writePatternFile(hubRoot / "whisper/models/openai_whisper-small/x.bin", 300, 3);
    onlyReachable(*modelScope);
    const SpeechModelDescriptor base{.id = "base", .variant = "openai_whisper-base", .estimatedBytes = 300};
    const auto folder = downloader(5, "whisper/models").download(base, nullptr, {});
    EXPECT_EQ(fs::file_size(folder / "a.bin"), 100u);
    EXPECT_EQ(fs::file_size(folder / "c/b.bin"), 200u);
    EXPECT_FALSE(fs::exists(folder / "x.bin"));
    EXPECT_FALSE(fs::exists(folder / "openai_whisper-base"));
}

TEST_F(MultiSource, WhisperModelDownloaderFetchesTheGgmlFile)
{
    lodra::test::writePatternFile(hubRoot / "ggerganov/whisper.cpp/ggml-base.bin", 2'500'000);
    lodra::test::writePatternFile(hubRoot / "ggerganov/whisper.cpp/ggml-small.bin", 10);
    onlyReachable(*mirror);
    WhisperModelDownloader whisper(staging / "whisper", WhisperModelDownloader::defaultRepo, options());
    std::vector<double> reports;
    const SpeechModelDescriptor base{.id = "base", .variant = "openai_whisper-base", .estimatedBytes = 1};
    const auto folder = whisper.download(base, [&](double f) { reports.push_back(f); }, {});
    EXPECT_EQ(folder, staging / "whisper/openai_whisper-base");
    EXPECT_EQ(fs::file_size(folder / "ggml-base.bin"), 2'500'000u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(reports.back(), 1.0);

    // A staging root that cannot be created fails before any request.
    std::ofstream(staging / "plain-file") << "x";
    mirror->reset();
    WhisperModelDownloader blocked(staging / "plain-file/below", WhisperModelDownloader::defaultRepo, options());
    EXPECT_THROW(blocked.download(base, nullptr, {}), fs::filesystem_error);
    EXPECT_TRUE(mirror->requests().empty());
}

TEST_F(MultiSource, SystemProxyAndDirectAreDifferentRoads)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/a.bin", 2'000'000);
    TempDir unused;
    MockHubServer proxy(unused.path(), MockHubServer::Mode::proxy);
    // The hubs answer only what comes through the proxy.
    const json viaOnly = {{"match", ".*"}, {"requireVia", true}};
    for (auto* h : {modelScope.get(), huggingFace.get(), mirror.get()})
        h->setRules({viaOnly});
    setenv("http_proxy", proxy.url().c_str(), 1);

    downloader().download(repoModel(), nullptr, {});

    EXPECT_EQ(fs::file_size(staging / "test-model/a.bin"), 2'000'000u);
    const auto probeLine = logged("[modeldl] probed: ");
    ASSERT_EQ(probeLine.size(), 1u);
    EXPECT_EQ(probeLine[0].find("(direct)"), std::string::npos) << probeLine[0];
    EXPECT_EQ(std::count(probeLine[0].begin(), probeLine[0].end(), '>'), 2) << probeLine[0];
    EXPECT_FALSE(proxy.requests().empty());
    bool fileCameThroughProxy = false;
    for (auto* h : {modelScope.get(), huggingFace.get(), mirror.get()})
        for (const auto& r : h->requests())
            if (r.target.find("a.bin") != std::string::npos && r.header("Via").find("lodra-test-proxy") != std::string::npos)
                fileCameThroughProxy = true;
    EXPECT_TRUE(fileCameThroughProxy);
}

} // namespace

// Through the model library, as the application uses it.
namespace {

class LibraryDownload : public MultiSource {
protected:
    void makeLibrary(std::vector<SpeechModelDescriptor> catalog)
    {
        library = std::make_unique<ModelLibrary>(std::move(catalog), store.path(),
                                                 std::unordered_map<SpeechModelID, fs::path>{},
                                                 std::make_shared<MultiSourceModelDownloader>(downloader()),
                                                 queue.executor());
        library->setOnEvent([this](const ModelLibraryEvent& e) { events.push_back(e); });
    }
    bool sawEvent(ModelLibraryEvent::Kind kind) const
    {
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
    }

    TempDir store;
    lodra::test::MainQueue queue;
    std::unique_ptr<ModelLibrary> library;
    std::vector<ModelLibraryEvent> events;
};

TEST_F(LibraryDownload, DownloadEndsInstalledInTheStore)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/model.onnx", 3'500'000, 1);
    lodra::test::writePatternFile(hubRoot / "org/repo/tokens.txt", 2000, 2);
    onlyReachable(*modelScope);
    makeLibrary({repoModel()});
    library->download("test-model");
    ASSERT_TRUE(queue.runUntil([&] { return sawEvent(ModelLibraryEvent::Kind::installed); }));
    queue.drain();

    const fs::path folder = store / "test-model";
    EXPECT_EQ(library->location("test-model"), folder);
    EXPECT_EQ(fs::file_size(folder / "model.onnx"), 3'500'000u);
    EXPECT_EQ(fs::file_size(folder / "tokens.txt"), 2000u);
    EXPECT_FALSE(anyPartialFile(folder));
    EXPECT_FALSE(sawEvent(ModelLibraryEvent::Kind::failed));
    // Progress rose to 1 before the installation.
    double last = -1;
    bool reachedOne = false;
    for (const auto& e : events) {
        if (e.kind == ModelLibraryEvent::Kind::stateChanged && e.state.isDownloading()) {
            EXPECT_GE(e.state.progress(), last);
            last = e.state.progress();
            reachedOne = reachedOne || last == 1.0;
        }
    }
    EXPECT_TRUE(reachedOne);
}

TEST_F(LibraryDownload, CancelIsNotAFailureAndUnreachableHubsAre)
{
    lodra::test::writePatternFile(hubRoot / "org/repo/model.onnx", 4'000'000, 1);
    onlyReachable(*huggingFace, {{{"match", "model.onnx"}, {"throttle", 1'000'000}}});
    makeLibrary({repoModel()});
    library->download("test-model");
    ASSERT_TRUE(queue.runUntil([&] { return library->state("test-model").progress() > 0; }));
    library->cancelDownload("test-model");
    ASSERT_TRUE(queue.runUntil([&] { return sawEvent(ModelLibraryEvent::Kind::downloadCancelled); }));
    EXPECT_FALSE(sawEvent(ModelLibraryEvent::Kind::failed));
    EXPECT_EQ(library->state("test-model"), ModelInstallState::notInstalled());
    EXPECT_FALSE(fs::exists(staging / "test-model"));

    huggingFace->setRules({failProbe(503)});
    events.clear();
    library->download("test-model");
    ASSERT_TRUE(queue.runUntil([&] { return sawEvent(ModelLibraryEvent::Kind::failed); }));
    EXPECT_EQ(events.back().error.reason, ErrorReason::downloadAllSourcesUnreachable);
}

} // namespace
