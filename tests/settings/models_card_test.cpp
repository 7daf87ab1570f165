// The Models card over a real store and model library with the simulated
// downloader: rows, tags, the storage line, and download, cancel and remove
// clicked on the drawn rows.
#include "settings_fixture.h"

using namespace lodra;
using namespace lodra::test;

namespace {

const std::vector<std::string> freshRows{"qwen3-asr-0.6b", "base", "apple-speech", "large-v3-turbo",
                                         "sensevoice-small", "paraformer-large"};

} // namespace

TEST_F(SettingsTest, FreshInstallListsTheVisibleEnginesWithTheSystemModelBuiltIn)
{
    AppStore& s = showSettings();
    EXPECT_EQ(drawnRows("modelRow_"), freshRows);
    QQuickItem* system = modelRow("apple-speech");
    const L10n& t = s.strings();
    const QStringList texts = textsIn(system);
    for (const QString& tag : {t.tagSystem, t.tagLive, t.tagFile, t.tagBuiltIn})
        EXPECT_TRUE(texts.contains(tag)) << tag.toStdString();
    EXPECT_FALSE(findIn(system, "removeButton")->isVisible());
    EXPECT_FALSE(findIn(system, "installedSize")->isVisible()); // no size for the system's model
    // Not installed: a capsule with the download size; no Live or Files tag.
    QQuickItem* qwen = modelRow("qwen3-asr-0.6b");
    EXPECT_TRUE(findIn(qwen, "downloadButton")->isVisible());
    EXPECT_TRUE(textsIn(qwen).contains(t.tagRecommended));
    EXPECT_FALSE(textsIn(qwen).contains(t.tagLive));
    EXPECT_EQ(find("storageLabel")->property("text").toString(), QStringLiteral("1 installed · 0.0 GB"));

    // The language changes taglines and tags at once, names stay.
    const QString englishTagline = ModelCatalog::entry("base")->enTagline.c_str();
    EXPECT_TRUE(textsIn(modelRow("base")).contains(englishTagline));
    s.preferences()->setLanguage(UILanguage::zh);
    const QStringList zhTexts = textsIn(modelRow("base"));
    EXPECT_TRUE(zhTexts.contains(QString::fromStdString(ModelCatalog::entry("base")->cnTagline)));
    EXPECT_TRUE(zhTexts.contains(QString::fromStdString(ModelCatalog::entry("base")->name)));
    EXPECT_TRUE(textsIn(modelRow("apple-speech")).contains(L10n::zh().tagSystem));
}

TEST_F(SettingsTest, DownloadShowsProgressAndCanBeCancelledOrCompletedAndRemoved)
{
    AppStore& s = showSettings();
    QQuickItem* row = modelRow("base");
    ASSERT_TRUE(row);
    click(findIn(row, "downloadButton"));
    // Downloading from the click on: percentage, cancel and bar instead of the capsule.
    ASSERT_TRUE(s.models()->installState(QStringLiteral("base")).isDownloading());
    QQuickItem* percent = findIn(row, "downloadPercent");
    EXPECT_TRUE(percent->isVisible());
    EXPECT_TRUE(findIn(row, "downloadBar")->isVisible());
    EXPECT_FALSE(findIn(row, "downloadButton")->isVisible());
    ASSERT_TRUE(waitUntil([&] { return s.models()->installState(QStringLiteral("base")).progress() >= 0.2; }));
    const double progress = s.models()->installState(QStringLiteral("base")).progress();
    if (s.models()->installState(QStringLiteral("base")).isDownloading())
        EXPECT_EQ(percent->property("text").toString(), QString::number(int(progress * 100)) + QStringLiteral("%"));

    click(findIn(row, "cancelDownloadButton"));
    ASSERT_TRUE(waitUntil([&] { return findIn(row, "downloadButton")->isVisible(); }));
    EXPECT_FALSE(findIn(row, "downloadBar")->isVisible());
    EXPECT_EQ(s.toaster()->text(), s.strings().toastDownloadCancelled(QString::fromStdString(ModelCatalog::entry("base")->name)));

    // Again, to the end: Remove with the size on disk, counted in the storage line.
    click(findIn(row, "downloadButton"));
    ASSERT_TRUE(waitUntil([&] { return findIn(row, "removeButton")->isVisible(); }, 15000));
    EXPECT_TRUE(findIn(row, "installedSize")->isVisible());
    EXPECT_TRUE(textsIn(row).contains(QStringLiteral("148 MB")));
    EXPECT_EQ(find("storageLabel")->property("text").toString(), QStringLiteral("2 installed · 0.1 GB"));
    EXPECT_EQ(s.toaster()->text(), s.strings().toastModelReady(QString::fromStdString(ModelCatalog::entry("base")->name)));

    // The live model's tag follows the choice; removing it moves the choice
    // (and the tag) to the system's model.
    s.models()->chooseLiveModel(QStringLiteral("base"));
    EXPECT_TRUE(textsIn(row).contains(s.strings().tagLive));
    EXPECT_FALSE(textsIn(modelRow("apple-speech")).contains(s.strings().tagLive));
    click(findIn(row, "removeButton"));
    ASSERT_TRUE(waitUntil([&] { return findIn(row, "downloadButton")->isVisible(); }));
    EXPECT_EQ(s.models()->liveModelID(), QStringLiteral("apple-speech"));
    EXPECT_TRUE(textsIn(modelRow("apple-speech")).contains(s.strings().tagLive));
    EXPECT_EQ(s.toaster()->text(), s.strings().toastUninstalled(QString::fromStdString(ModelCatalog::entry("base")->name)));
    EXPECT_EQ(find("storageLabel")->property("text").toString(), QStringLiteral("1 installed · 0.0 GB"));
}

TEST_F(SettingsTest, HiddenModelShowsOnlyWhileInstalledAndComponentsOnlyCountInStorage)
{
    installModel("openai_whisper-large-v3");
    installModel("sherpa-onnx-pyannote-segmentation-3-0");
    AppStore& s = showSettings();
    std::vector<std::string> expected = freshRows;
    expected.insert(expected.begin() + 4, "large-v3");
    EXPECT_EQ(drawnRows("modelRow_"), expected);
    // System model, large-v3 and the segmentation component.
    EXPECT_TRUE(find("storageLabel")->property("text").toString().startsWith(QStringLiteral("3 installed")));

    click(findIn(modelRow("large-v3"), "removeButton"));
    ASSERT_TRUE(waitUntil([&] { return drawnRows("modelRow_") == freshRows; }));
    EXPECT_EQ(s.models()->modelList()->indexOf(QStringLiteral("large-v3")), -1);
}
