#pragma once
// Three mock hubs on 127.0.0.1 (ModelScope style, Hugging Face style and its
// mirror), a multi-source downloader over them with short timeouts, and the
// downloader's log lines.
#include "Nerova/core/log.h"
#include "Nerova/models/hugging_face_hub.h"
#include "Nerova/models/model_scope_hub.h"
#include "Nerova/models/multi_source_downloader.h"

#include "tests/models/mock_hub_server.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <mutex>

namespace lodra::test {

using namespace nerova;
namespace fs = std::filesystem;
using json = nlohmann::json;

// Short enough that a stalled or trickling hub gives way within seconds,
// long enough for a busy two-core machine.
inline const DownloadTimeouts quick{.probeIdle = std::chrono::milliseconds(600),
                                    .probeResource = std::chrono::milliseconds(1500),
                                    .downloadIdle = std::chrono::milliseconds(2000),
                                    .downloadResource = std::chrono::seconds(30),
                                    .request = std::chrono::milliseconds(2000),
                                    .lowSpeedBytesPerSecond = 1000,
                                    .lowSpeedTime = std::chrono::seconds(2)};

// For tests that rank hubs by how fast their probes answer: probe delays of
// whole seconds then stand far apart from a busy machine's scheduling, and
// still end well inside these.
inline const DownloadTimeouts patientProbes = [] {
    DownloadTimeouts t = quick;
    t.probeIdle = std::chrono::seconds(10);
    t.probeResource = std::chrono::seconds(15);
    t.request = std::chrono::seconds(10);
    return t;
}();

inline json delayProbe(double seconds) { return {{"match", "(/resolve/main/\\.gitattributes|/api/v1/models/[^/]+/[^/?]+)$"}, {"delay", seconds}}; }
inline json failProbe(int status) { return {{"match", "(/resolve/main/\\.gitattributes|/api/v1/models/[^/]+/[^/?]+)$"}, {"status", status}, {"body", "{}"}}; }

class MultiSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
            unsetenv(name);
        modelScope = std::make_unique<MockHubServer>(hubRoot.path());
        huggingFace = std::make_unique<MockHubServer>(hubRoot.path());
        mirror = std::make_unique<MockHubServer>(hubRoot.path());
        setLogSink([this](LogLevel, std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        });
    }
    void TearDown() override
    {
        setLogSink(nullptr);
        unsetenv("http_proxy");
    }

    MultiSourceModelDownloader downloader(int maxConcurrent = 5, std::string whisperRepo = "ggerganov/whisper.cpp")
    {
        return {staging.path(), std::move(whisperRepo), maxConcurrent, options()};
    }
    MultiSourceModelDownloader::Options options()
    {
        return {.sources = {std::make_shared<ModelScopeHub>("ModelScope", modelScope->host(), "http"),
                            std::make_shared<HuggingFaceHub>("HuggingFace", huggingFace->host(), "http"),
                            std::make_shared<HuggingFaceHub>("HF-Mirror", mirror->host(), "http")},
                .timeouts = timeouts};
    }
    // Leaves only `hub` answering probes.
    void onlyReachable(MockHubServer& hub, std::vector<json> rules = {})
    {
        for (auto* h : {modelScope.get(), huggingFace.get(), mirror.get()})
            if (h != &hub)
                h->setRules({failProbe(503)});
        hub.setRules(rules);
    }
    static SpeechModelDescriptor repoModel(std::optional<std::vector<std::string>> files = std::nullopt)
    {
        return {.id = "test-model", .variant = "test-model", .estimatedBytes = 1, .sourceRepo = "org/repo",
                .sourceFiles = std::move(files)};
    }
    std::vector<std::string> logged(const std::string& part)
    {
        std::lock_guard lock(logMutex);
        std::vector<std::string> out;
        for (const auto& l : logLines)
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }
    static std::vector<std::string> hubNames(const std::vector<Candidate>& candidates)
    {
        std::vector<std::string> names;
        for (const auto& c : candidates)
            names.push_back(c.hub->name());
        return names;
    }
    bool anyPartialFile(const fs::path& staged) const
    {
        return fs::exists(partialFolderFor(staging / "test-model")) || fs::exists(partialFolderFor(staged));
    }

    DownloadTimeouts timeouts = quick;
    TempDir hubRoot;
    TempDir staging;
    std::unique_ptr<MockHubServer> modelScope, huggingFace, mirror;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

} // namespace lodra::test
