// URLs and listings of the hubs, the download error texts, the progress
// counter and the check of listed paths: no network.
#include "Nerova/models/hugging_face_hub.h"
#include "Nerova/models/model_scope_hub.h"
#include "Nerova/models/multi_source_downloader.h"
#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/resumable_file_download.h"
#include "Nerova/models/whisper_model_downloader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace nerova;

namespace {

template <class F>
MultiSourceError errorOf(F&& f)
{
    try {
        f();
    } catch (const MultiSourceError& e) {
        return e;
    }
    ADD_FAILURE() << "no MultiSourceError";
    return MultiSourceError::allSourcesUnreachable();
}

TEST(ModelHubUrls, HuggingFaceStyleHub)
{
    const HuggingFaceHub hub("HuggingFace", HuggingFaceHub::primaryHost);
    EXPECT_EQ(hub.probeURL("org/repo"), "https://huggingface.co/org/repo/resolve/main/.gitattributes");
    EXPECT_EQ(hub.fileURL("org/repo", "dir/my model.onnx"),
              "https://huggingface.co/org/repo/resolve/main/dir/my%20model.onnx");
    // Characters that would end the path or start a query are escaped too.
    EXPECT_EQ(hub.fileURL("org/repo", "a?b#c&d.bin"), "https://huggingface.co/org/repo/resolve/main/a%3Fb%23c%26d.bin");
    const HuggingFaceHub mirror("HF-Mirror", HuggingFaceHub::mirrorHost);
    EXPECT_EQ(mirror.probeURL("org/repo"), "https://hf-mirror.com/org/repo/resolve/main/.gitattributes");
}

TEST(ModelHubUrls, ModelScopeEscapesTheWholeQueryValue)
{
    const ModelScopeHub hub("ModelScope");
    EXPECT_EQ(hub.probeURL("org/repo"), "https://www.modelscope.cn/api/v1/models/org/repo");
    EXPECT_EQ(hub.fileURL("org/repo", "dir/my model.onnx"),
              "https://www.modelscope.cn/api/v1/models/org/repo/repo?Revision=master&FilePath=dir%2Fmy%20model.onnx");
    // "&", "=" and "+" would add or change query parameters.
    EXPECT_EQ(hub.fileURL("org/repo", "a&Revision=evil+1.bin"),
              "https://www.modelscope.cn/api/v1/models/org/repo/repo?Revision=master&FilePath=a%26Revision%3Devil%2B1.bin");
}

const std::string sha(64, 'a');

TEST(ModelHubListings, HuggingFaceKeepsFilesWithTheirSizesAndLfsHashes)
{
    // Only an LFS entry's oid is a SHA-256 of the bytes; the plain oid is a
    // git object id.
    const auto files = HuggingFaceHub::parseListing(R"([
        {"type": "directory", "path": "onnx"},
        {"type": "file", "path": "onnx/model.onnx", "size": 3000000000,
         "oid": "1111111111111111111111111111111111111111",
         "lfs": {"oid": ")" + std::string(64, 'A') + R"(", "size": 3000000000, "pointerSize": 134}},
        {"type": "file", "path": "README.md", "oid": ")" + sha + R"("},
        {"type": "file", "path": "tokens.txt", "size": null, "lfs": {"oid": "sha256:)" + sha + R"("}},
        {"type": "file", "path": "odd.bin", "size": 4, "lfs": {"oid": "not-a-digest"}}
    ])", "list org/repo");
    const std::vector<RemoteModelFile> expected{{"onnx/model.onnx", 3'000'000'000LL, sha},
                                                {"README.md", std::nullopt, std::nullopt},
                                                {"tokens.txt", std::nullopt, sha},
                                                {"odd.bin", 4, std::nullopt}};
    EXPECT_EQ(files, expected);
}

TEST(ModelHubListings, ListingsBeyondTheFileLimitAreRefused)
{
    nlohmann::json hf = nlohmann::json::array();
    nlohmann::json ms = nlohmann::json::array();
    for (std::int64_t i = 0; i <= maxListedFiles; ++i) {
        hf.push_back({{"type", "file"}, {"path", "f" + std::to_string(i)}, {"size", 1}});
        ms.push_back({{"Path", "f" + std::to_string(i)}, {"Size", 1}});
    }
    const nlohmann::json msBody = {{"Data", {{"Files", ms}}}};
    for (const bool modelScope : {false, true}) {
        try {
            if (modelScope)
                (void)ModelScopeHub::parseListing(msBody.dump(), std::nullopt, "list org/repo");
            else
                (void)HuggingFaceHub::parseListing(hf.dump(), "list org/repo");
            FAIL() << modelScope;
        } catch (const MultiSourceError& e) {
            EXPECT_EQ(e, MultiSourceError::tooManyFiles("list org/repo", maxListedFiles, maxListedFiles + 1));
        }
    }
}

TEST(ModelHubListings, ModelScopeDropsFoldersAndAppliesTheFolder)
{
    const std::string body = R"({"Code": 200, "Data": {"Files": [
        {"Path": "onnx", "Type": "tree"},
        {"Path": "onnx/model.onnx", "Type": "blob", "Size": 12, "Sha256": ")" + sha + R"("},
        {"Path": "onnx-extra/model.onnx", "Type": "blob", "Size": 1},
        {"Path": "other/onnx/model.onnx", "Size": 2},
        {"Path": "README.md", "Type": "weird", "Sha256": ""}
    ]}})";
    const std::vector<RemoteModelFile> all{{"onnx/model.onnx", 12, sha},
                                           {"onnx-extra/model.onnx", 1, std::nullopt},
                                           {"other/onnx/model.onnx", 2, std::nullopt},
                                           {"README.md", std::nullopt, std::nullopt}};
    EXPECT_EQ(ModelScopeHub::parseListing(body, std::nullopt, "list r"), all);
    const std::vector<RemoteModelFile> onnx{{"onnx/model.onnx", 12, sha}};
    EXPECT_EQ(ModelScopeHub::parseListing(body, std::string("onnx"), "list r"), onnx);
}

TEST(ModelHubListings, MalformedAnswersAreInvalidListings)
{
    struct Case {
        const char* body;
        bool modelScope;
    };
    const Case cases[] = {
        {"<html><body>Gateway</body></html>", false},
        {R"([{"path": "a.bin"}])", false},             // no type
        {R"([{"type": "file", "size": 3}])", false},   // no path
        {R"([{"type": "file", "path": "a", "size": "3"}])", false},
        {R"([{"type": "file", "path": "a", "size": -1}])", false},
        {R"({"files": []})", false},
        {R"({"Data": {}})", true},
        {R"({"Data": {"Files": [{"Size": 1}]}})", true},
        {"", true},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] {
            if (c.modelScope)
                (void)ModelScopeHub::parseListing(c.body, std::nullopt, "list org/repo");
            else
                (void)HuggingFaceHub::parseListing(c.body, "list org/repo");
        });
        EXPECT_EQ(error.kind(), MultiSourceError::Kind::invalidListing) << c.body;
        EXPECT_EQ(error.subject(), "list org/repo") << c.body;
    }
}

TEST(ModelHubListings, AListingNestedThirtyMillionLevelsDeepIsRefusedAsItIsRead)
{
    const std::string deep(30'000'000, '[');
    for (const bool modelScope : {false, true}) {
        const auto error = errorOf([&] {
            if (modelScope)
                (void)ModelScopeHub::parseListing("{\"Data\": " + deep, std::nullopt, "list org/repo");
            else
                (void)HuggingFaceHub::parseListing(deep, "list org/repo");
        });
        EXPECT_EQ(error.kind(), MultiSourceError::Kind::invalidListing);
        EXPECT_NE(std::string(error.what()).find("nested deeper than"), std::string::npos) << error.what();
    }
}

// The arguments are what the application's texts name, numbers in plain
// digits without grouping.
TEST(MultiSourceErrorInfo, CarriesTheReasonAndArgumentsTheTextsName)
{
    using Args = std::vector<std::string>;
    struct Case {
        MultiSourceError error;
        ErrorReason reason;
        Args args;
    };
    for (const Case& c : {
             Case{MultiSourceError::sizeMismatch("b.bin", 3000000, 2999999), ErrorReason::downloadSizeMismatch,
                  Args{"b.bin", "3000000", "2999999"}},
             Case{MultiSourceError::httpStatus("list org/repo", 404), ErrorReason::downloadHttpStatus,
                  Args{"404", "list org/repo"}},
             Case{MultiSourceError::httpStatus("head a.bin", -1), ErrorReason::downloadHttpStatus,
                  Args{"-1", "head a.bin"}},
             Case{MultiSourceError::variantNotFound("org/repo"), ErrorReason::downloadVariantNotFound,
                  Args{"org/repo"}},
             Case{MultiSourceError::allSourcesUnreachable(), ErrorReason::downloadAllSourcesUnreachable, Args{}},
             Case{MultiSourceError::rangeMismatch("c.bin", 1048576, 0), ErrorReason::downloadRangeMismatch,
                  Args{"c.bin", "1048576", "0"}},
             Case{MultiSourceError::hashMismatch("b.bin", "aa", "bb"), ErrorReason::downloadHashMismatch,
                  Args{"b.bin"}},
             Case{MultiSourceError::tooManyFiles("list org/repo", 10000, 50000), ErrorReason::downloadTooManyFiles,
                  Args{"list org/repo", "10000", "50000"}},
             Case{MultiSourceError::tooLarge("a.bin", 18000000, 18000001), ErrorReason::downloadTooLarge,
                  Args{"a.bin", "18000000", "18000001"}},
             Case{MultiSourceError::insufficientSpace("/tmp/s", 5, 4), ErrorReason::downloadInsufficientSpace,
                  Args{"5", "4"}},
         }) {
        SCOPED_TRACE(c.error.what());
        EXPECT_EQ(c.error.reason(), c.reason);
        EXPECT_EQ(c.error.args(), c.args);
    }
    EXPECT_EQ(label(SessionMode::system), "system");
    EXPECT_EQ(label(SessionMode::direct), "direct");
}

TEST(ByteCounterReports, RiseInHalfPercentStepsAndStopAt97Percent)
{
    struct Case {
        std::int64_t expected;
        std::vector<std::int64_t> adds;
        std::vector<double> reports;
    };
    const Case cases[] = {
        {1000, {3, 2, 5, 990, 1}, {0.00291, 0.0097, 0.97, 0.97}},
        {0, {1, 1}, {0.97, 0.97}}, // an unknown total counts as 1
        {1'000'000, {0}, {0.0}},    // the first call always reports
    };
    for (const auto& c : cases) {
        ByteCounter counter;
        std::vector<double> reports;
        for (auto n : c.adds)
            counter.add(n, c.expected, [&](double f) { reports.push_back(f); });
        ASSERT_EQ(reports.size(), c.reports.size()) << c.expected;
        for (size_t i = 0; i < reports.size(); ++i)
            EXPECT_NEAR(reports[i], c.reports[i], 1e-9) << c.expected << " report " << i;
    }
}

TEST(ListedPaths, OnlyPathsInsideTheStagingFolderAreAccepted)
{
    struct Case {
        std::string path;
        const char* strip;
        const char* local; // nullptr: refused
    };
    const Case cases[] = {
        {"a.bin", "", "a.bin"},
        {"c/b.bin", "", "c/b.bin"},
        {".gitattributes", "", ".gitattributes"},
        {"openai_whisper-base/c/b.bin", "openai_whisper-base/", "c/b.bin"},
        {"other/b.bin", "openai_whisper-base/", "other/b.bin"}, // prefix stripped only when present
        {"../escape.bin", "", nullptr},
        {"a/../../escape.bin", "", nullptr},
        {"openai_whisper-base/../x", "openai_whisper-base/", nullptr},
        {"/etc/passwd", "", nullptr},
        {"a/./b", "", nullptr},
        {"a//b", "", nullptr},
        {"a/", "", nullptr},
        {"", "", nullptr},
        {".", "", nullptr},
        {"openai_whisper-base/", "openai_whisper-base/", nullptr},
        {"a\nb.bin", "", nullptr},
        {"a\x1b[2Jb.bin", "", nullptr},
        {std::string("a\0b.bin", 7), "", nullptr},
        {"d/\x7f.bin", "", nullptr},
        {"模型/ü.bin", "", "模型/ü.bin"},
    };
    for (const auto& c : cases) {
        const auto local = localPathFor(c.path, c.strip);
        if (c.local)
            EXPECT_EQ(local, std::filesystem::path(c.local)) << c.path;
        else
            EXPECT_FALSE(local) << c.path;
    }
    // A refused name is shown whole in the error, control characters spelt out.
    const std::string named(std::string("a\0b\n.bin", 8));
    EXPECT_EQ(MultiSourceError::unsafeFilePath(named).args(), std::vector<std::string>{"a\\x00b\\x0a.bin"});
    EXPECT_STREQ(MultiSourceError::unsafeFilePath(named).what(), "downloadUnsafeFilePath(a\\x00b\\x0a.bin)");
    EXPECT_EQ(MultiSourceError::unsafeFilePath(named).subject(), named);
}

TEST(WhisperFiles, VariantsMapToTheirGgmlFiles)
{
    EXPECT_EQ(WhisperModelDownloader::ggmlFileName("openai_whisper-base"), "ggml-base.bin");
    EXPECT_EQ(WhisperModelDownloader::ggmlFileName("openai_whisper-large-v3"), "ggml-large-v3.bin");
    EXPECT_EQ(WhisperModelDownloader::ggmlFileName("openai_whisper-large-v3-v20240930_turbo"),
              "ggml-large-v3-turbo.bin");
    EXPECT_EQ(WhisperModelDownloader::ggmlFileName("sensevoice-small"), std::nullopt);
    EXPECT_EQ(WhisperModelDownloader::ggmlFileName("openai_whisper-../x"), std::nullopt);
}

} // namespace
