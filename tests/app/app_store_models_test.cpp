// Model choice, rows, menus, labels and the derived values of the store.
#include "store_fixture.h"

using namespace lodra;
using namespace lodra::test;

namespace {
std::vector<std::string> ids(const std::vector<ModelCatalogEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.id());
    return out;
}
} // namespace

TEST_F(StoreTest, WithOnlyTheSystemRecognizerTheMenusOfferItAlone)
{
    AppStore& s = makeStore();
    EXPECT_EQ(ids(s.models()->readyModelOptions()), std::vector<std::string>{"apple-speech"});
    EXPECT_TRUE(s.models()->experimentalModelOptions().empty());
    std::vector<std::string> rows;
    for (const auto& row : s.models()->modelRows()) {
        rows.push_back(row.id());
        EXPECT_EQ(row.state.isInstalled(), row.id() == "apple-speech");
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"qwen3-asr-0.6b", "base", "apple-speech", "large-v3-turbo",
                                              "sensevoice-small", "paraformer-large"}));
}

TEST_F(StoreTest, InstalledHiddenModelsAndComponentsAppearWhereTheyShould)
{
    installModel("openai_whisper-medium");
    installModel("sherpa-onnx-pyannote-segmentation-3-0");
    AppStore& s = makeStore();
    std::vector<std::string> rows;
    for (const auto& row : s.models()->modelRows())
        rows.push_back(row.id());
    EXPECT_EQ(rows, (std::vector<std::string>{"qwen3-asr-0.6b", "base", "apple-speech", "medium", "large-v3-turbo",
                                              "sensevoice-small", "paraformer-large"}));
    EXPECT_EQ(ids(s.models()->readyModelOptions()), (std::vector<std::string>{"apple-speech", "medium"}));
    // Components count in the storage line: system (0 B) + medium + segmentation.
    EXPECT_EQ(s.models()->storageLabel(), QStringLiteral("3 installed · 0.0 GB"));
}

TEST_F(StoreTest, StorageLabelSumsInstalledSizesInGibibytes)
{
    fs::create_directories(dataRoot() / "Models" / "openai_whisper-base");
    {
        std::ofstream big(dataRoot() / "Models" / "openai_whisper-base" / "ggml-base.bin", std::ios::binary);
        big.seekp(1610612736 - 1);
        big.put('x');
    }
    AppStore& s = makeStore();
    EXPECT_EQ(s.models()->storageLabel(), QStringLiteral("2 installed · 1.5 GB"));
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(s.models()->storageLabel(), QStringLiteral("已安装 2 个 · 共 1.5 GB"));
}

TEST_F(StoreTest, RestoringChoicesKeepsOnlyInstalledModels)
{
    struct Case {
        const char* json;
        std::vector<std::string> installed; // variants
        const char* live;
        const char* file;
    };
    const Case cases[] = {
        {"{}", {}, "apple-speech", "apple-speech"},
        {"{}", {"sherpa-onnx-qwen3-asr-0.6b-int8"}, "apple-speech", "qwen3-asr-0.6b"},
        {R"({"lodra.fileModelID": "base"})", {"sherpa-onnx-qwen3-asr-0.6b-int8"}, "apple-speech", "apple-speech"},
        {R"({"lodra.liveModelID": "base", "lodra.fileModelID": "base"})", {"openai_whisper-base"}, "base", "base"},
        {R"({"lodra.liveModelID": "sensevoice-small"})", {}, "apple-speech", "apple-speech"},
        {R"({"lodra.liveModelID": 7, "lodra.fileModelID": true})", {"sherpa-onnx-qwen3-asr-0.6b-int8"}, "apple-speech", "qwen3-asr-0.6b"},
    };
    for (const auto& c : cases) {
        store.reset();
        fs::remove_all(dataRoot());
        for (const auto& v : c.installed)
            installModel(v);
        writeSettings(c.json);
        AppStore& s = makeStore();
        EXPECT_EQ(s.models()->liveModelID().toStdString(), c.live) << c.json;
        EXPECT_EQ(s.models()->fileModelID().toStdString(), c.file) << c.json;
        // Restoring writes nothing back.
        EXPECT_EQ(nlohmann::json::parse(c.json).contains("lodra.liveModelID"), reread().jsonValue("lodra.liveModelID").has_value());
    }
}

TEST_F(StoreTest, ChoosingAModelPersistsBothChoices)
{
    AppStore& s = makeStore();
    s.models()->chooseFileModel("base");
    EXPECT_EQ(reread().stringValue("lodra.liveModelID"), QStringLiteral("apple-speech"));
    EXPECT_EQ(reread().stringValue("lodra.fileModelID"), QStringLiteral("base"));
    EXPECT_EQ(s.models()->catalogEntry(s.models()->fileModelID()).id(), "base");
    EXPECT_EQ(s.models()->catalogEntry("nope").id(), "qwen3-asr-0.6b");
}

TEST_F(StoreTest, GreetingFollowsTheHourTheUserAndTheLanguage)
{
    AppStore& s = makeStore();
    const struct {
        int h, m;
        QString expected;
    } hours[] = {{5, 59, "Evening"}, {6, 0, "Morning"}, {11, 59, "Morning"}, {12, 0, "Afternoon"},
                 {17, 59, "Afternoon"}, {18, 0, "Evening"}};
    for (const auto& h : hours) {
        clock = QDateTime(QDate(2026, 3, 10), QTime(h.h, h.m));
        EXPECT_EQ(s.live()->greeting(), h.expected + QStringLiteral(", welcome back")) << h.h << ":" << h.m;
    }
    s.account()->setCurrentUser(AuthUser{AuthProvider::apple, "1", QStringLiteral(" \t "), std::nullopt});
    EXPECT_EQ(s.live()->greeting(), QStringLiteral("Evening, welcome back"));
    s.account()->setCurrentUser(AuthUser{AuthProvider::google, "2", std::nullopt, QStringLiteral("lin@example.org")});
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(s.live()->greeting(), QStringLiteral("晚上好，lin"));
}

TEST_F(StoreTest, DerivedLiveAndQueueValues)
{
    AppStore& s = makeStore();
    EXPECT_TRUE(s.live()->isLiveIdle());
    s.live()->setRecording(true);
    s.live()->setPaused(true);
    EXPECT_FALSE(s.live()->isLiveIdle());
    s.live()->setRecording(false);
    const TranscriptSegment seg{QUuid::createUuid(), "00:01", std::nullopt, "hi"};
    s.live()->setEntries({seg, LiveMark{1, "00:02", QUuid::createUuid()}});
    EXPECT_FALSE(s.live()->isLiveIdle());
    EXPECT_EQ(s.live()->liveSegments(), std::vector<TranscriptSegment>{seg});
    const LiveEntryModel& rows = *s.live()->entriesModel();
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.index(0).data(LiveEntryModel::TextRole).toString(), QStringLiteral("hi"));
    EXPECT_EQ(rows.index(1).data(LiveEntryModel::KindRole).toString(), QStringLiteral("mark"));
    s.live()->setEntries({});
    s.live()->setPartial(seg);
    EXPECT_FALSE(s.live()->isLiveIdle());
    s.live()->setPartial(std::nullopt);
    EXPECT_TRUE(s.live()->isLiveIdle());

    s.files()->setJobs({{"a", "a", "", JobStatus::queued(), {}, {}},
                {"b", "b", "", JobStatus::working(40), {}, {}},
                {"c", "c", "", JobStatus::done(), {}, {}},
                {"d", "d", "", JobStatus::failed(), {}, {}}});
    EXPECT_EQ(s.files()->pendingJobCount(), 1);
    const QModelIndex row = s.files()->index(1);
    EXPECT_EQ(row.data(FileQueue::StatusRole).toString(), QStringLiteral("working"));
    EXPECT_EQ(row.data(FileQueue::ProgressRole).toDouble(), 40.0);
}
