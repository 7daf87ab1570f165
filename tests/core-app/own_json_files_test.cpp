// The JSON files read at every start (settings.json, the model store's
// model-checks.json) replaced by what a disk or another program can put
// there: the start neither waits, nor spends gigabytes, nor ends; the file is
// kept aside under a dated name and the program goes on from defaults.
#include "Lodra/core/own_json_file.h"
#include "Lodra/core/settings.h"
#include "Lodra/models/model_verdict_cache.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace lodra;
using lodra::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs `open` on a thread of its own; false when it has not returned within
// the ceiling (a FIFO at `path` is then given a writer, so the thread ends).
bool returnsWithoutWaiting(const std::function<void()>& open, const fs::path& path)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread opener([&] {
        open();
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock lock(mutex);
        returned = cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    }
    int writer = -1;
    if (!returned)
        writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    opener.join();
    if (writer >= 0)
        ::close(writer);
    return returned;
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> namesStarting(const fs::path& folder, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix))
            out.push_back(entry.path().filename().string());
    }
    return out;
}

struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> make;
};

const std::vector<Hostile>& hostileFiles()
{
    static const std::vector<Hostile> cases{
        {"nested 45,000 levels deep",
         [](const fs::path& p) {
             std::ofstream(p) << "{\"lodra.language\": " << std::string(45000, '[') << std::string(45000, ']') << "}";
         }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a sparse gigabyte",
         [](const fs::path& p) {
             std::ofstream(p) << "{}";
             fs::resize_file(p, 1ull << 30); // a hole: no room on disk
         }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"cut off", [](const fs::path& p) { std::ofstream(p) << R"({"lodra.language": "zh",)"; }},
        {"not an object", [](const fs::path& p) { std::ofstream(p) << R"(["lodra.language", "zh"])"; }},
    };
    return cases;
}

} // namespace

TEST(OwnJsonFiles, AnUnusableSettingsFileIsSetAsideAndTheSettingsStartEmpty)
{
    for (const Hostile& c : hostileFiles()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "settings.json";
        c.make(file);
        std::unique_ptr<JsonFileSettings> settings;
        ASSERT_TRUE(returnsWithoutWaiting(
            [&] { settings = std::make_unique<JsonFileSettings>(QString::fromStdString(file.string())); }, file))
            << "opening the settings waited on the file";
        EXPECT_EQ(settings->stringValue("lodra.language"), std::nullopt);
        EXPECT_EQ(namesStarting(dir.path(), "settings.json.unusable-").size(), 1u) << "the file is kept aside";

        // A new file in its place takes the changes, and a restart reads them.
        settings->setString("lodra.language", "zh");
        settings.reset();
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(JsonFileSettings(QString::fromStdString(file.string())).stringValue("lodra.language"),
                  QStringLiteral("zh"));
        EXPECT_EQ(namesStarting(dir.path(), "settings.json.unusable-").size(), 1u);
    }
}

TEST(OwnJsonFiles, AnUnusableModelChecksFileIsSetAsideAndEveryModelIsCheckedAgain)
{
    for (const Hostile& c : hostileFiles()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "model-checks.json";
        c.make(file);
        const ModelProbeRequest request{nerova::ProbeKind::punctuation, {dir / "model.bin"}};
        std::ofstream(dir / "model.bin") << "weights";
        std::unique_ptr<ModelVerdictCache> cache;
        ASSERT_TRUE(returnsWithoutWaiting([&] { cache = std::make_unique<ModelVerdictCache>(file); }, file))
            << "reading the model checks waited on the file";
        EXPECT_FALSE(cache->lookup(request));
        EXPECT_EQ(namesStarting(dir.path(), "model-checks.json.unusable-").size(), 1u);

        cache->remember(request, ModelProbeResult{ModelProbeResult::Outcome::sound, {}, {}});
        EXPECT_TRUE(ModelVerdictCache(file).lookup(request)) << "a new file in its place keeps the verdicts";
    }
}

TEST(OwnJsonFiles, AMissingOrBlankFileIsNoFaultAndAGoodOneIsRead)
{
    TempDir dir;
    EXPECT_FALSE(readOwnJsonFile(dir / "missing.json"));
    std::ofstream(dir / "blank.json") << " \n";
    EXPECT_FALSE(readOwnJsonFile(dir / "blank.json"));
    std::ofstream(dir / "good.json") << R"({"a": [1, {"b": 2}]})";
    EXPECT_EQ(readOwnJsonFile(dir / "good.json"), (nlohmann::json{{"a", {1, {{"b", 2}}}}}));
    EXPECT_EQ(namesStarting(dir.path(), "").size(), 2u) << "nothing was moved aside";
}
