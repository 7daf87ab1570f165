#include "Nerova/models/model_types.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

using namespace nerova;

TEST(SpeechModelIDTest, LiteralRawValueHashAndJsonAgree)
{
    const SpeechModelID fromLiteral = "apple-speech";
    const SpeechModelID fromRaw(std::string("apple-speech"));
    EXPECT_EQ(fromLiteral, fromRaw);
    EXPECT_EQ(std::hash<SpeechModelID>{}(fromLiteral), std::hash<SpeechModelID>{}(fromRaw));
    EXPECT_EQ(fromLiteral.description(), "apple-speech");

    const nlohmann::json json = fromLiteral;
    EXPECT_EQ(json.dump(), "\"apple-speech\"");
    EXPECT_EQ(nlohmann::json::parse("\"paraformer-large\"").get<SpeechModelID>(), SpeechModelID("paraformer-large"));

    std::unordered_set<SpeechModelID> set{fromLiteral, fromRaw, "base"};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ModelInstallStateTest, EqualityTable)
{
    const InstalledModel a{"/m/a", 10, false};
    struct Case {
        ModelInstallState lhs, rhs;
        bool equal;
    };
    const Case cases[] = {
        {ModelInstallState::downloading(0.5), ModelInstallState::downloading(0.5), true},
        {ModelInstallState::downloading(0.5), ModelInstallState::downloading(0.5000001), false},
        {ModelInstallState::notInstalled(), ModelInstallState::notInstalled(), true},
        {ModelInstallState::notInstalled(), ModelInstallState::installing(), false},
        {ModelInstallState::notInstalled(), ModelInstallState{}, true},
        {ModelInstallState::installed(a), ModelInstallState::installed(a), true},
        {ModelInstallState::installed(a), ModelInstallState::installed({"/m/a", 10, true}), false},
        {ModelInstallState::installed(a), ModelInstallState::installed({"/m/a", 11, false}), false},
        {ModelInstallState::failed({ErrorReason::httpTimedOut, {}, "x"}),
         ModelInstallState::failed({ErrorReason::httpTimedOut, {}, "x"}), true},
        {ModelInstallState::failed({ErrorReason::httpTimedOut, {}, "x"}),
         ModelInstallState::failed({ErrorReason::httpTimedOut, {}, "y"}), false},
        {ModelInstallState::failed({ErrorReason::httpTimedOut, {}, "x"}),
         ModelInstallState::failed({ErrorReason::httpOther, {}, "x"}), false},
        {ModelInstallState::downloading(0), ModelInstallState::notInstalled(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lhs == c.rhs, c.equal) << describe(c.lhs) << " vs " << describe(c.rhs);

    EXPECT_TRUE(ModelInstallState::downloading(0).isDownloading());
    EXPECT_FALSE(ModelInstallState::installing().isDownloading());
    EXPECT_TRUE(ModelInstallState::installed(a).isInstalled());
    EXPECT_EQ(ModelInstallState::installed(a).installedModel()->location, "/m/a");
    EXPECT_EQ(ModelInstallState::failed({ErrorReason::unknown, {}, "boom"}).failure()->detail, "boom");
    EXPECT_EQ(ModelInstallState::notInstalled().failure(), nullptr);
}

TEST(SpeechModelDescriptorTest, OptionalsAndFileOrderMatter)
{
    SpeechModelDescriptor base{"m", "v", 1, false, false, std::nullopt, std::vector<std::string>{"a", "b"}};
    auto reordered = base;
    reordered.sourceFiles = std::vector<std::string>{"b", "a"};
    EXPECT_NE(base, reordered);

    auto noRepo = base;
    auto emptyRepo = base;
    emptyRepo.sourceRepo = "";
    EXPECT_NE(noRepo, emptyRepo);
    EXPECT_EQ(base, noRepo);
}

TEST(ModelLibraryErrorTest, ComparesKindAndId)
{
    EXPECT_EQ(ModelLibraryError::notInstalled("a"), ModelLibraryError::notInstalled("a"));
    EXPECT_NE(ModelLibraryError::notInstalled("a"), ModelLibraryError::notInstalled("b"));
    EXPECT_NE(ModelLibraryError::notInstalled("a"), ModelLibraryError::notInCatalog("a"));
    EXPECT_EQ(ModelLibraryError::cannotUninstallBundledModel("x").reason(), ErrorReason::modelIsBundled);
    EXPECT_EQ(ModelLibraryError::cannotUninstallBundledModel("x").args(), std::vector<std::string>{"x"});
    EXPECT_STREQ(ModelLibraryError::cannotUninstallBundledModel("x").what(), "modelIsBundled(x)");
}
