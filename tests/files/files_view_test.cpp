// The files screen over a real store and queue, offscreen: drops of local
// files and of other content, queue rows through every status with a
// scripted recognizer, the row buttons, and the file-model menu.
#include "files/file_test_support.h"
#include "app/root_view_fixture.h"
#include "shell/screen_actions.h"

#include "Lodra/core/error_text.h"
#include "Lodra/records/record_store.h"

#include <QMimeData>

using namespace lodra;
using namespace lodra::test;

namespace {

class FilesViewTest : public RootViewTest {
protected:
    [[nodiscard]] QQuickItem* find(const std::string& name) const
    {
        return findItem(window->contentItem(), QString::fromStdString(name));
    }

    std::shared_ptr<ScriptedEngine> recognizer;

    // A store whose file jobs run on `scripts`, showing the files screen.
    AppStore& showFiles(std::vector<ScriptedEngine::Script> scripts)
    {
        recognizer = std::make_shared<ScriptedEngine>(std::move(scripts));
        adjustServices = [this](AppServices& s) {
            s.makeFileRecognizer = [this](const RecognizerRequest&) { return recognizer; };
            s.notifier = std::make_shared<RecordingNotifier>();
        };
        writeSettings(R"({"lodra.language": "en", "lodra.diarization": false, "lodra.smartPunct": false})");
        AppStore& s = makeStore();
        s.files()->setFeedPause(std::chrono::milliseconds(0));
        s.setViewName(QStringLiteral("files"));
        if (!showRoot(s))
            throw std::runtime_error("the root view did not load");
        return s;
    }

    [[nodiscard]] QUrl wav(const std::string& name, double seconds = 2.0) const
    {
        const fs::path file = dir.path() / name;
        writeWav(file, std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.1F));
        return QUrl::fromLocalFile(QString::fromStdString(file.string()));
    }

    // The row of the job for `fileName`, and one of its parts.
    QQuickItem* row(const std::string& fileName) const
    {
        return find("jobRow:" + fileName);
    }
    static QQuickItem* part(QQuickItem* row, const char* name)
    {
        return findItem(row, QString::fromLatin1(name));
    }
    // What the row shows: "working 50%", "Queued", "Done", "Failed"; and
    // which buttons it offers.
    static std::string statusShown(QQuickItem* row)
    {
        if (shown(part(row, "jobPercent")))
            return "working " + part(row, "jobPercent")->property("text").toString().toStdString();
        return part(row, "jobTag")->property("text").toString().toStdString();
    }
    static std::string buttonsShown(QQuickItem* row)
    {
        std::string buttons;
        for (const char* name : {"viewButton", "saveAgainButton", "exportTxtButton", "exportSrtButton", "cancelButton"})
            if (shown(part(row, name)))
                buttons += std::string(buttons.empty() ? "" : " ") + name;
        return buttons;
    }

    bool dropOnZone(QMimeData* mime, bool* highlightedWhileOver = nullptr)
    {
        QQuickItem* zone = find("dropZone");
        DragOver drag(window.get(), centerOf(zone), mime);
        if (highlightedWhileOver)
            *highlightedWhileOver = find("filesView")->property("dragging").toBool();
        if (!drag.accepted())
            return false;
        return drag.drop();
    }
};

} // namespace

TEST_F(FilesViewTest, DropsTakeLocalFilesOnlyInDropOrder)
{
    AppStore& s = showFiles({{{finalEvent("hello")}, {}}});
    recognizer->shutGate(); // the first job holds; the rest stay queued
    const QUrl a = wav("a.wav"), c = wav("c.wav");

    struct Case {
        const char* what;
        QList<QUrl> urls;
        QString text;
        bool accepted;
        std::vector<std::string> queued; // file names in the queue after the drop
    } cases[] = {
        {"text only", {}, QStringLiteral("just words"), false, {}},
        {"a web link", {QUrl(QStringLiteral("https://example.com/talk.mp3"))}, {}, false, {}},
        {"files around a link", {a, QUrl(QStringLiteral("https://example.com/b.mp3")), c}, {}, true, {"a.wav", "c.wav"}},
    };
    for (const auto& c : cases) {
        auto* mime = new QMimeData; // owned below
        std::unique_ptr<QMimeData> owner(mime);
        if (!c.urls.isEmpty())
            mime->setUrls(c.urls);
        if (!c.text.isEmpty())
            mime->setText(c.text);
        bool highlighted = false;
        EXPECT_EQ(dropOnZone(mime, &highlighted), c.accepted) << c.what;
        // Only a drag that carries local files lights the zone up.
        EXPECT_EQ(highlighted, c.accepted) << c.what;
        EXPECT_FALSE(find("filesView")->property("dragging").toBool()) << c.what;
        std::vector<std::string> names;
        for (const auto& job : s.files()->jobs())
            names.push_back(job.name.toStdString());
        EXPECT_EQ(names, c.queued) << c.what;
    }
    recognizer->openGate();
}

TEST_F(FilesViewTest, QueueRowsFollowEveryStatusAndTheirButtonsAct)
{
    // The first file is transcribed, the second fails.
    AppStore& s = showFiles({{{finalEvent("hello there", std::pair(0.0, 1.5))}, {}}, {{}, "decoder gave up"}});
    dialogs->saveAnswer = QString::fromStdString((documents() / "out.srt").string());
    const L10n& t = s.strings();
    recognizer->shutGate();
    s.files()->addFiles({wav("meeting.wav"), wav("broken.wav")});
    ASSERT_TRUE(waitFor([&] { return row("meeting.wav") && row("broken.wav"); }));
    EXPECT_EQ(find("queueCount")->property("text").toString(), t.qCount(2, 1));

    // Working: the bar, its truncated percentage and the cancel button.
    ASSERT_TRUE(waitFor([&] { return statusShown(row("meeting.wav")).starts_with("working"); }));
    const double progress = s.files()->jobs().front().status.progress;
    EXPECT_EQ(statusShown(row("meeting.wav")), "working " + std::to_string(int(progress)) + "%");
    EXPECT_EQ(buttonsShown(row("meeting.wav")), "cancelButton");
    EXPECT_EQ(statusShown(row("broken.wav")), t.tagQueued.toStdString());
    EXPECT_EQ(buttonsShown(row("broken.wav")), "cancelButton");

    recognizer->openGate();
    // The first is done once its record is on disk, which may be after the
    // second has failed.
    ASSERT_TRUE(waitFor([&] {
        return statusShown(row("broken.wav")) == t.tagFailed.toStdString()
               && statusShown(row("meeting.wav")) == t.tagDone.toStdString();
    }));
    EXPECT_EQ(buttonsShown(row("meeting.wav")), "viewButton exportSrtButton");
    EXPECT_EQ(buttonsShown(row("broken.wav")), "cancelButton");
    // The failed row says why in place of its size line.
    EXPECT_EQ(part(row("broken.wav"), "jobMeta")->property("text").toString(),
              errorText(nerova::ErrorInfo{nerova::ErrorReason::unknown, {}, "decoder gave up"}, UILanguage::en));
    EXPECT_EQ(part(row("meeting.wav"), "jobMeta")->property("text").toString(), s.files()->jobs().front().meta);
    EXPECT_EQ(find("queueCount")->property("text").toString(), t.qCount(2, 0));

    // Export SRT writes the made record's subtitles where the dialog says.
    click(window.get(), part(row("meeting.wav"), "exportSrtButton"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(documents() / "out.srt"); }));
    std::ifstream srt(documents() / "out.srt");
    const std::string subtitles((std::istreambuf_iterator<char>(srt)), {});
    EXPECT_NE(subtitles.find("hello there"), std::string::npos) << subtitles;

    // Cancel removes the failed row.
    click(window.get(), part(row("broken.wav"), "cancelButton"));
    ASSERT_TRUE(waitFor([&] { return row("broken.wav") == nullptr; }));
    EXPECT_EQ(s.files()->jobs().size(), 1U);

    // View opens the record in the transcript view.
    click(window.get(), part(row("meeting.wav"), "viewButton"));
    EXPECT_EQ(s.viewName(), QStringLiteral("detail"));
    ASSERT_TRUE(s.records()->actions()->selectedRecord());
    EXPECT_EQ(s.records()->actions()->selectedRecord()->id, *s.files()->jobs().front().recordID);

    // The record deleted (as the transcript view's delete does it): back on
    // the files screen its row says so and offers nothing to open or export.
    s.records()->actions()->requestDelete(s.records()->actions()->selectedRecord()->id.toString(QUuid::WithoutBraces));
    s.records()->actions()->deleteRecord();
    s.setViewName(QStringLiteral("files"));
    ASSERT_TRUE(waitFor([&] { return row("meeting.wav") && statusShown(row("meeting.wav")) == t.tagRecordDeleted.toStdString(); }));
    EXPECT_EQ(buttonsShown(row("meeting.wav")), "cancelButton");
    EXPECT_TRUE(s.files()->jobs().front().recordDeleted);
    s.preferences()->setLanguageRaw(QStringLiteral("zh"));
    EXPECT_EQ(statusShown(row("meeting.wav")), std::string("记录已删除"));
    // Its ✕ puts the row away.
    click(window.get(), part(row("meeting.wav"), "cancelButton"));
    ASSERT_TRUE(waitFor([&] { return row("meeting.wav") == nullptr; }));
}

TEST_F(FilesViewTest, ATranscriptWhoseRecordCannotBeSavedStaysWithItsRowToExportOrSaveAgain)
{
    AppStore& s = showFiles({{{finalEvent("hello there", std::pair(0.0, 1.5))}, {}}});
    const L10n& t = s.strings();
    // Where the records go, a file: nothing can be written there. (The
    // store made the folder at its start.)
    fs::remove_all(dataRoot() / "Records");
    std::ofstream(dataRoot() / "Records") << "in the way";
    s.files()->addFiles({wav("meeting.wav")});
    ASSERT_TRUE(waitFor([&] { return row("meeting.wav") && statusShown(row("meeting.wav")) == t.tagFailed.toStdString(); }));
    EXPECT_EQ(buttonsShown(row("meeting.wav")), "saveAgainButton exportTxtButton exportSrtButton cancelButton");
    // Which folder refused it, and why; not the disk.
    ASSERT_TRUE(s.records()->unusedFolder());
    const QString refused = t.toastSaveRefused(*s.records()->unusedFolder());
    EXPECT_TRUE(part(row("meeting.wav"), "jobMeta")->property("text").toString().startsWith(refused));
    EXPECT_EQ(s.toaster()->current(), refused);
    EXPECT_TRUE(s.records()->records().isEmpty());

    // Its text can be exported as it is.
    dialogs->saveAnswer = QString::fromStdString((documents() / "meeting.txt").string());
    click(window.get(), part(row("meeting.wav"), "exportTxtButton"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(documents() / "meeting.txt"); }));
    std::ifstream txt(documents() / "meeting.txt");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(txt), {}).find("hello there"), std::string::npos);

    // Room again: Save again makes the record, and the row is done.
    fs::remove(dataRoot() / "Records");
    click(window.get(), part(row("meeting.wav"), "saveAgainButton"));
    ASSERT_TRUE(waitFor([&] { return statusShown(row("meeting.wav")) == t.tagDone.toStdString(); }));
    EXPECT_EQ(buttonsShown(row("meeting.wav")), "viewButton exportSrtButton");
    ASSERT_EQ(s.records()->records().size(), 1);
    EXPECT_EQ(s.records()->records()[0].segments[0].text, QStringLiteral("hello there"));
    EXPECT_TRUE(fs::exists(RecordStore(dataRoot() / "Records").fileFor(s.records()->records()[0].id)));
}

TEST_F(FilesViewTest, TheModelMenuChoosesAndKeepsTheFileModel)
{
    installModel("openai_whisper-base");
    installModel("sherpa-onnx-sense-voice");
    AppStore& s = showFiles({});
    QQuickItem* chip = find("fileModelChip");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->property("label").toString(), QString::fromStdString(s.models()->catalogEntry(s.models()->fileModelID()).shortName));

    click(window.get(), chip);
    ASSERT_TRUE(waitFor([&] { return shown(find("modelRow:sensevoice-small")); }));
    // Installed models only; components never.
    EXPECT_TRUE(shown(find("modelRow:base")));
    EXPECT_TRUE(shown(find("modelRow:apple-speech")));
    EXPECT_FALSE(find("modelRow:small"));
    EXPECT_FALSE(find("modelRow:punct-ct-transformer"));
    // Size and languages in the interface language.
    EXPECT_EQ(find("modelRow:sensevoice-small")->property("subtitle").toString(),
              QStringLiteral("938 MB · zh/en/ja/ko/yue auto"));
    EXPECT_EQ(find("modelRow:apple-speech")->property("subtitle").toString(),
              QStringLiteral("Built-in · English (US)"));
    s.preferences()->setLanguageRaw(QStringLiteral("zh"));
    EXPECT_EQ(find("modelRow:sensevoice-small")->property("subtitle").toString(),
              QStringLiteral("938 MB · 中英日韩粤 · 自动检测"));
    EXPECT_EQ(find("modelRow:apple-speech")->property("subtitle").toString(), QStringLiteral("系统内置 · 英语（美国）"));

    click(window.get(), find("modelRow:sensevoice-small"));
    EXPECT_EQ(s.models()->fileModelID(), QStringLiteral("sensevoice-small"));
    EXPECT_EQ(reread().stringValue("lodra.fileModelID"), QStringLiteral("sensevoice-small"));
    EXPECT_FALSE(find("filesView")->property("fileMenuOpen").toBool());
    EXPECT_EQ(chip->property("label").toString(), QStringLiteral("SenseVoice"));
}
