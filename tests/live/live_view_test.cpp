// The live screen over a real store, offscreen: a session driven through the
// UI on the demo engine (keys, buttons, rows, the header), the transcript
// list following its end and creating rows lazily, the spinner while a stop
// is under way, and the source and model menus.
#include "live/manual_timers.h"
#include "app/root_view_fixture.h"
#include "shell/screen_actions.h"

#include "Lodra/core/app_module.h"
#include "Lodra/live/demo_live_engine.h"
#include "Lodra/live/module_input_monitor.h"

#include <QQuickItem>

using namespace lodra;
using namespace lodra::test;
using namespace std::chrono_literals;

namespace {

// An engine the test speaks for: it keeps the handler and, when told, does
// not end the session on stop() (a real engine still decoding).
class HandEngine final : public LiveTranscriptionEngine {
public:
    void start(const LiveEngineContext&, EventHandler onEvent) override { handler = std::move(onEvent); }
    void pause() override {}
    void resume() override {}
    void stop() override
    {
        ++stops;
        if (finishOnStop)
            finish();
    }
    void prewarm(const LiveEngineContext&) override {}
    void send(LiveEvent::Kind kind, QString text = {}, std::optional<qint64> speaker = {})
    {
        handler(LiveEvent{kind, std::move(text), speaker});
    }
    void finish()
    {
        if (auto h = std::exchange(handler, nullptr))
            h(LiveEvent{LiveEvent::Kind::finished});
    }
    EventHandler handler;
    bool finishOnStop = true;
    int stops = 0;
};

// Devices the test lists; choosing one makes it the default when it exists.
class FakeInputMonitor final : public AudioInputMonitor {
public:
    std::vector<AudioInputDevice> list;
    std::optional<AudioInputDevice> current;
    std::vector<QString> chosen;
    int refreshes = 0;
    bool unavailable = false;
    // What is wrong with the part that lists them, while unavailable.
    nerova::ModuleFileFault fault{nerova::ModuleFault::cutShort, "liblodra-audio-inputs.so", 4096, 1023880, {}};
    ChangeHandler onChange;

    [[nodiscard]] std::vector<AudioInputDevice> devices() const override { return list; }
    [[nodiscard]] std::optional<AudioInputDevice> defaultDevice() const override { return current; }
    void setOnChange(ChangeHandler handler) override { onChange = std::move(handler); }
    void refresh() override
    {
        ++refreshes;
        if (onChange)
            onChange(list, current);
    }
    void start() override {}
    [[nodiscard]] bool listUnavailable() const override { return unavailable; }
    [[nodiscard]] QStringList unavailableFault() const override
    {
        QStringList args;
        for (const std::string& arg : nerova::moduleFaultArgs(fault))
            args.append(QString::fromStdString(arg));
        return unavailable ? args : QStringList{};
    }
    void setDefaultSource(const QString& sourceName) override
    {
        chosen.push_back(sourceName);
        for (const auto& d : list)
            if (d.sourceName == sourceName)
                current = d;
        refresh();
    }
};

class LiveViewTest : public RootViewTest {
protected:
    [[nodiscard]] QQuickItem* find(const std::string& name) const
    {
        return findItem(window->contentItem(), QString::fromStdString(name));
    }

    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    HandEngine* hand = nullptr;
    FakeInputMonitor* inputs = nullptr;
    std::vector<AudioInputDevice> devices;
    std::optional<AudioInputDevice> defaultDevice;

    enum class Engine { demo, hand, fake };

    AppStore& showLive(Engine engine, const char* language = "en")
    {
        writeSettings(QStringLiteral(R"({"lodra.language": "%1", "lodra.diarization": false, "lodra.saveAudio": false})")
                          .arg(QLatin1String(language))
                          .toStdString());
        adjustServices = [this, engine](AppServices& s) {
            s.makeInputMonitor = [this] {
                auto m = std::make_unique<FakeInputMonitor>();
                m->list = devices;
                m->current = defaultDevice;
                inputs = m.get();
                return m;
            };
            if (engine == Engine::demo)
                s.makeLiveEngine = [this](bool) { return std::make_unique<DemoLiveEngine>(timers, [] { return 0.5; }); };
            else if (engine == Engine::hand)
                s.makeLiveEngine = [this](bool) {
                    auto e = std::make_unique<HandEngine>();
                    hand = e.get();
                    return e;
                };
        };
        AppStore& s = makeStore({QStringLiteral("-lodraDemoLive")}, engine == Engine::fake);
        if (!showRoot(s))
            throw std::runtime_error("the root view did not load");
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window.get()))
            throw std::runtime_error("the window did not become active");
        return s;
    }

    // The rows of the transcript that exist as items, in list order.
    [[nodiscard]] QList<QQuickItem*> rowItems() const
    {
        QQuickItem* list = find("liveTranscript");
        QList<QQuickItem*> rows;
        if (!list)
            return rows;
        auto* content = list->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* child : content->childItems()) {
            if (child->property("kind").isValid() && child->isVisible())
                rows.append(child);
        }
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return rows;
    }
    static QString textOf(QQuickItem* item, const char* part)
    {
        auto* p = findItem(item, QString::fromLatin1(part));
        return p ? p->property("text").toString() : QString();
    }
    static bool atEnd(QQuickItem* list)
    {
        const double end = list->property("originY").toDouble() + list->property("contentHeight").toDouble() - list->height();
        return std::abs(list->property("contentY").toDouble() - std::max(end, list->property("originY").toDouble())) < 1.0;
    }
};


// The label of a chip or pill: whether its text shows whole.
bool wholeLabel(QQuickItem* chip)
{
    QList<QQuickItem*> items{chip};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        if (item->inherits("QQuickText") && item->property("text") == chip->property("label"))
            return !item->property("truncated").toBool() && item->width() + 0.5 >= item->implicitWidth();
        items.append(item->childItems());
    }
    return false;
}

} // namespace

TEST_F(LiveViewTest, ASessionOnTheDemoEngineRunsThroughTheScreen)
{
    AppStore& s = showLive(Engine::demo);
    const L10n& t = s.strings();
    ASSERT_TRUE(shown(find("liveReady")));
    EXPECT_TRUE(shown(find("historyEmpty"))); // no records yet
    EXPECT_FALSE(shown(find("liveControlBar")));

    // Ctrl+R starts; the session layout shows the header, the hint and the bar.
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(s.live()->recording());
    ASSERT_TRUE(waitUntil([&] { return shown(find("liveHeaderCard")); }));
    EXPECT_FALSE(find("liveReady"));
    EXPECT_TRUE(shown(find("listeningHint")));
    EXPECT_TRUE(shown(find("liveControlBar")));
    EXPECT_EQ(textOf(find("liveHeaderCard"), "elapsedText"), QStringLiteral("00:00"));
    // The shortcut belongs to the ready layout: now it does nothing.
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(s.live()->recording());
    EXPECT_FALSE(s.live()->stopping());

    // The first line arrives as a partial with the cursor, then turns final.
    timers->advance(900ms);
    s.tick();
    ASSERT_TRUE(waitUntil([&] { return shown(find("partialRow")); }));
    EXPECT_FALSE(shown(find("listeningHint")));
    const QString first = DemoLiveEngine::englishScript()[0].text;
    EXPECT_TRUE(textOf(find("partialRow"), "partialText").contains(first));
    EXPECT_TRUE(textOf(find("partialRow"), "partialText").contains(QStringLiteral("\u258E")));
    EXPECT_EQ(textOf(find("liveHeaderCard"), "elapsedText"), QStringLiteral("00:01"));
    timers->advance(2600ms);
    ASSERT_TRUE(waitUntil([&] { return rowItems().size() == 1; }));
    QQuickItem* segment = rowItems()[0];
    EXPECT_EQ(textOf(segment, "segmentText"), first);
    auto* tag = findItem(segment, QStringLiteral("speakerTag"));
    ASSERT_TRUE(shown(tag));
    EXPECT_TRUE(visibleTexts().contains(t.spName(DemoLiveEngine::englishScript()[0].speaker)));

    // Mark, pause (mark again while paused), resume. The pointer rests on
    // the pause button after the click: its tooltip names what it does now.
    click(window.get(), find("markButton"));
    QTest::mouseMove(window.get(), centerOf(find("pauseButton")));
    click(window.get(), find("pauseButton"));
    EXPECT_TRUE(s.live()->paused());
    auto* tip = find("pauseButton")->findChild<QObject*>(QStringLiteral("buttonTip"));
    ASSERT_TRUE(tip);
    ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), t.resume);
    EXPECT_TRUE(shown(find("pausedLabel")));
    EXPECT_EQ(find("pauseButton")->property("icon").toString(), QStringLiteral("play.fill"));
    EXPECT_EQ(find("pauseButton")->property("help").toString(), t.resume);
    click(window.get(), find("markButton"));
    click(window.get(), find("pauseButton"));
    EXPECT_FALSE(s.live()->paused());
    EXPECT_FALSE(shown(find("pausedLabel")));
    ASSERT_TRUE(waitUntil([&] { return rowItems().size() == 3; }));
    EXPECT_EQ(rowItems()[1]->property("kind").toString(), QStringLiteral("mark"));
    EXPECT_TRUE(visibleTexts().contains(t.markLabel + QStringLiteral(" 1 · 00:01")));
    EXPECT_TRUE(visibleTexts().contains(t.markLabel + QStringLiteral(" 2 · 00:01")));

    // Stop: the demo engine ends at once; the record opens.
    timers->advance(2600ms);
    click(window.get(), find("stopButton"));
    EXPECT_FALSE(s.live()->recording());
    ASSERT_TRUE(waitUntil([&] { return s.viewName() == QStringLiteral("detail"); }));
    ASSERT_TRUE(s.records()->actions()->selectedRecord());
    // Two lines heard, and the one on show, which stop() sent as final.
    EXPECT_EQ(s.records()->actions()->selectedRecord()->segments.size(), 3U);
}

TEST_F(LiveViewTest, WhileAStopIsUnderWayASpinnerStandsInForTheButtons)
{
    AppStore& s = showLive(Engine::hand);
    click(window.get(), find("startButton"));
    ASSERT_TRUE(hand && s.live()->recording());
    hand->finishOnStop = false;
    ASSERT_TRUE(waitUntil([&] { return shown(find("stopButton")); }));
    click(window.get(), find("stopButton"));
    EXPECT_EQ(hand->stops, 1);
    EXPECT_TRUE(s.live()->stopping());
    EXPECT_TRUE(shown(find("stoppingSpinner")));
    for (const char* button : {"markButton", "stopButton", "pauseButton"})
        EXPECT_FALSE(shown(find(button))) << button;
    hand->send(LiveEvent::Kind::final, QStringLiteral("last words"));
    hand->finish();
    EXPECT_FALSE(s.live()->recording());
    EXPECT_FALSE(shown(find("liveControlBar")));
}

TEST_F(LiveViewTest, TheTranscriptFollowsItsEndAndBuildsOnlyTheRowsInView)
{
    AppStore& s = showLive(Engine::hand);
    s.live()->toggleRecording();
    ASSERT_TRUE(hand);
    for (int i = 1; i <= 300; ++i)
        hand->send(LiveEvent::Kind::final, QStringLiteral("Line %1 of a long meeting").arg(i), i % 4 + 1);
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (list = find("liveTranscript")) && list->property("count").toInt() == 300; }));
    // Laid out (rows made) and scrolled to the end.
    ASSERT_TRUE(waitUntil([&] { return !rowItems().isEmpty() && atEnd(list); }));
    const auto rows = rowItems();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_LT(rows.size(), 150); // lazily made: what is in view and a margin, not all 300
    EXPECT_EQ(textOf(rows.back(), "segmentText"), QStringLiteral("Line 300 of a long meeting"));

    // Speaker tags: four speakers over three colour pairs.
    auto tagColor = [&](int fromEnd) {
        auto* tag = findItem(rows[rows.size() - 1 - fromEnd], QStringLiteral("speakerTag"));
        return tag->property("color").value<QColor>();
    };
    // Rows from the end: 300 → speaker 1, 299 → 4, 298 → 3, 297 → 2.
    EXPECT_EQ(tagColor(0), tagColor(1)); // speakers 1 and 4 share a pair
    EXPECT_NE(tagColor(0), tagColor(3));
    EXPECT_NE(tagColor(2), tagColor(3));

    // A growing partial keeps the end in view.
    QString words;
    for (int i = 0; i < 40; ++i) {
        words += QStringLiteral(" and more words that wrap onto further lines");
        hand->send(LiveEvent::Kind::partial, words);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return atEnd(list); }));
    EXPECT_TRUE(shown(find("partialRow")));

    // Scrolled away by the user, a new final brings the end back.
    list->setProperty("contentY", list->property("originY"));
    hand->send(LiveEvent::Kind::final, QStringLiteral("the end"));
    ASSERT_TRUE(waitUntil([&] { return atEnd(list) && !shown(find("partialRow")); }));
}

TEST_F(LiveViewTest, TheSourceMenuSwitchesTheSystemInput)
{
    devices = {{1, QStringLiteral("USB Microphone"), QStringLiteral("usb-mic")},
               {2, QStringLiteral("Headset"), QStringLiteral("headset")}};
    struct Case {
        const char* what;
        std::optional<AudioInputDevice> initial;
    } cases[] = {
        {"default listed", devices[0]},
        {"default not listed", AudioInputDevice{9, QStringLiteral("Hidden"), QStringLiteral("hidden")}},
    };
    for (const auto& c : cases) {
        defaultDevice = c.initial;
        AppStore& s = showLive(Engine::fake);
        const L10n& t = s.strings();
        QQuickItem* chip = find("sourceChip");
        const bool listed = c.initial->id != 9;
        EXPECT_EQ(chip->property("label").toString(), listed ? c.initial->name : t.srcMic) << c.what;

        click(window.get(), chip);
        ASSERT_TRUE(waitUntil([&] { return shown(find("sourceRow:2")); })) << c.what;
        EXPECT_EQ(find("sourceRow:1")->property("checked").toBool(), listed) << c.what;
        EXPECT_FALSE(find("sourceRow:2")->property("checked").toBool()) << c.what;

        click(window.get(), find("sourceRow:2"));
        EXPECT_EQ(inputs->chosen, std::vector<QString>{QStringLiteral("headset")}) << c.what;
        EXPECT_EQ(chip->property("label").toString(), QStringLiteral("Headset")) << c.what;
        EXPECT_FALSE(find("liveView")->property("sourceMenuOpen").toBool()) << c.what;
        TearDown();
        store.reset();
    }
}

TEST_F(LiveViewTest, TheModelMenuChoosesWarmsUpAndFetchesPunctuation)
{
    installModel("sherpa-onnx-paraformer-zh");
    installModel("openai_whisper-base");
    AppStore& s = showLive(Engine::fake);
    QQuickItem* chip = find("liveModelChip");
    click(window.get(), chip);
    ASSERT_TRUE(waitUntil([&] { return shown(find("modelRow:paraformer-large")); }));
    EXPECT_TRUE(find("modelRow:apple-speech")->property("checked").toBool());
    EXPECT_FALSE(find("modelRow:small")); // not installed

    const auto prewarmsBefore = engine->prewarmed.size();
    click(window.get(), find("modelRow:paraformer-large"));
    EXPECT_EQ(s.models()->liveModelID(), QStringLiteral("paraformer-large"));
    EXPECT_EQ(reread().stringValue("lodra.liveModelID"), QStringLiteral("paraformer-large"));
    ASSERT_EQ(engine->prewarmed.size(), prewarmsBefore + 1);
    EXPECT_EQ(engine->prewarmed.back().modelID, QStringLiteral("paraformer-large"));
    EXPECT_TRUE(engine->prewarmed.back().modelFolder.has_value());
    // Smart punctuation is on and Paraformer needs its punctuation model.
    ASSERT_TRUE(waitUntil([&] {
        const auto r = downloader->requested();
        return std::find(r.begin(), r.end(), "punct-ct-transformer") != r.end();
    }));
    EXPECT_FALSE(find("liveView")->property("liveMenuOpen").toBool());
    EXPECT_EQ(chip->property("label").toString(), QStringLiteral("Paraformer"));
}

TEST_F(LiveViewTest, TheReadyCardNamesTheModelsLanguagesAndSaysWhenThereIsNoMicrophone)
{
    installModel("sherpa-onnx-sense-voice");
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        const bool english = std::string(language) == "en";
        devices = {};
        defaultDevice.reset();
        AppStore& s = showLive(Engine::fake, language);
        const L10n& t = s.strings();
        const QString lead = t.chipOffline + QStringLiteral(" · ") + t.chipLatency + QStringLiteral(" · ");
        QQuickItem* privacy = find("privacyLine");
        ASSERT_TRUE(privacy);
        EXPECT_EQ(privacy->property("text").toString(),
                  lead + (english ? QStringLiteral("English (US)") : QStringLiteral("英语（美国）")));
        s.models()->chooseLiveModel(QStringLiteral("sensevoice-small"));
        EXPECT_EQ(privacy->property("text").toString(),
                  lead + (english ? QStringLiteral("zh/en/ja/ko/yue auto") : QStringLiteral("中英日韩粤 · 自动检测")));

        QQuickItem* chip = find("sourceChip");
        EXPECT_EQ(chip->property("label").toString(), t.srcNone);
        click(window.get(), chip);
        QQuickItem* none = nullptr;
        ASSERT_TRUE(waitUntil([&] { return shown(none = find("noMicrophoneRow")); }));
        EXPECT_EQ(none->property("title").toString(), t.obMicSettings);
        EXPECT_EQ(none->property("subtitle").toString(), t.obMicMissing);
        const int refreshes = inputs->refreshes;
        click(window.get(), none);
        EXPECT_EQ(inputs->refreshes, refreshes + 1) << "the server is asked again";
        EXPECT_FALSE(find("liveView")->property("sourceMenuOpen").toBool());

        // A microphone appears: the chip names it, the note goes.
        inputs->list = {{3, QStringLiteral("USB Microphone"), QStringLiteral("usb-mic")}};
        inputs->current = inputs->list.front();
        inputs->refresh();
        EXPECT_EQ(chip->property("label").toString(), QStringLiteral("USB Microphone"));
        click(window.get(), chip);
        ASSERT_TRUE(waitUntil([&] { return shown(find("sourceRow:3")); }));
        EXPECT_FALSE(find("noMicrophoneRow")->isVisible());
        TearDown();
        store.reset();
    }
}

// The part of the program that lists the devices is missing or damaged: the
// chip and the menu say the list is unavailable, not that there is no
// microphone, and the toast says once what is missing and what helps.
TEST_F(LiveViewTest, WithoutTheDeviceListTheChipSaysItIsUnavailable)
{
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        devices = {};
        defaultDevice.reset();
        AppStore& s = showLive(Engine::fake, language);
        const L10n& t = s.strings();
        QQuickItem* chip = find("sourceChip");
        EXPECT_EQ(chip->property("label").toString(), t.srcNone);
        inputs->unavailable = true;
        inputs->refresh();
        EXPECT_EQ(chip->property("label").toString(), t.srcUnavailable);
        EXPECT_EQ(s.toaster()->text(), t.inputsModuleUnusable(inputs->fault));

        click(window.get(), chip);
        QQuickItem* row = nullptr;
        ASSERT_TRUE(waitUntil([&] { return shown(row = find("listUnavailableRow")); }));
        EXPECT_EQ(row->property("title").toString(), t.srcUnavailable);
        // Told as what it is, here as in the toast.
        EXPECT_EQ(row->property("subtitle").toString(), t.srcUnavailableHint(inputs->fault));
        EXPECT_FALSE(find("noMicrophoneRow")->isVisible());
        const int refreshes = inputs->refreshes;
        click(window.get(), row);
        EXPECT_EQ(inputs->refreshes, refreshes);
        EXPECT_FALSE(find("liveView")->property("sourceMenuOpen").toBool());
        TearDown();
        store.reset();
    }
}

// The microphone's whole name shows in the ready card's chip where the row
// has room for it, however the name arrives: listed from the start, a
// microphone that appears later (the device list is read after the window's
// first frame), or one that appears behind a first run's onboarding, which
// then closes. Only a name the row has no room for is cut, and then Start
// stays whole in the card.
TEST_F(LiveViewTest, TheSourceChipShowsTheWholeNameWhereItFits)
{
    const AudioInputDevice remapped{5, QStringLiteral("Remapped Monitor of Null Output"), QStringLiteral("vmic")};
    const AudioInputDevice chinese{6, QStringLiteral("内置音频 模拟立体声（USB 麦克风）"), QStringLiteral("usb")};
    enum class Arrives { atStart, later, asTheWindowNarrows, whileTheScreenIsMade, behindOnboarding, beforeOnboardingCloses };
    struct Case {
        const char* name;
        Arrives arrives;
        AudioInputDevice device;
    };
    const Case cases[] = {
        {"listed from the start", Arrives::atStart, remapped},
        {"appears once the screen shows", Arrives::later, remapped},
        {"appears as the window narrows", Arrives::asTheWindowNarrows, remapped},
        {"appears while the screen is made behind the onboarding", Arrives::whileTheScreenIsMade, remapped},
        {"appears behind the onboarding, which then closes", Arrives::behindOnboarding, remapped},
        {"appears as the onboarding closes", Arrives::beforeOnboardingCloses, remapped},
        {"a Chinese name, appearing later", Arrives::later, chinese},
    };
    for (const char* language : {"en", "zh"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.name);
            devices = {};
            defaultDevice.reset();
            if (c.arrives == Arrives::atStart) {
                devices = {c.device};
                defaultDevice = c.device;
            }
            const bool onboarding = c.arrives == Arrives::behindOnboarding || c.arrives == Arrives::beforeOnboardingCloses
                || c.arrives == Arrives::whileTheScreenIsMade;
            keepOnboarding = onboarding;
            AppStore& s = showLive(Engine::fake, language);
            if (onboarding)
                s.preferences()->setShowOnboarding(true);
            QQuickItem* chip = nullptr;
            auto arrive = [&] {
                inputs->list = {c.device};
                inputs->current = c.device;
                inputs->refresh();
            };
            if (c.arrives == Arrives::whileTheScreenIsMade) {
                // Made a piece at a time: the name comes once the chip is
                // there, before the rest of the screen is.
                ASSERT_TRUE(waitUntil([&] { return (chip = find("sourceChip")) != nullptr; }, 20'000));
                arrive();
            }
            ASSERT_TRUE(waitUntil([&] { return (chip = find("sourceChip")) != nullptr; }));
            ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
            if (c.arrives == Arrives::asTheWindowNarrows)
                window->contentItem()->setWidth(1050); // the card narrows with it, at once
            if (c.arrives != Arrives::atStart && c.arrives != Arrives::whileTheScreenIsMade)
                arrive();
            if (c.arrives == Arrives::behindOnboarding)
                ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
            if (onboarding)
                s.preferences()->finishOnboarding();
            ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
            ASSERT_TRUE(waitUntil([&] { return (chip = find("sourceChip")) && shown(chip); }));
            ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
            EXPECT_EQ(chip->property("label").toString(), c.device.name);
            EXPECT_TRUE(wholeLabel(chip)) << "the chip is " << chip->width() << " wide for a label that needs "
                                          << chip->implicitWidth();
            TearDown();
            store.reset();
        }
    }

    // While a session records, the header's pill names the device whole
    // where the row has room, a name past the ready card's chip's too.
    const QString longer = QStringLiteral("Built-in Audio Analog Stereo (USB Headset H390 with Noise Cancelling)");
    for (const auto& name : {remapped.name, longer}) {
        SCOPED_TRACE(name.toStdString());
        devices = {{8, name, QStringLiteral("headset")}};
        defaultDevice = devices.front();
        AppStore& s = showLive(Engine::hand);
        s.live()->toggleRecording();
        QQuickItem* pill = nullptr;
        ASSERT_TRUE(waitUntil([&] { return shown(pill = find("inputPill")); }));
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
        EXPECT_EQ(pill->property("label").toString(), name);
        EXPECT_TRUE(wholeLabel(pill)) << "the pill is " << pill->width() << " wide for a label that needs "
                                      << pill->implicitWidth();
        s.live()->toggleRecording();
        TearDown();
        store.reset();
    }

    // A name the row has no room for is cut; Start stays whole in the card.
    devices = {{7, QString(QStringLiteral("Very Long Device Name ")).repeated(8), QStringLiteral("long")}};
    defaultDevice = devices.front();
    showLive(Engine::fake);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
    QQuickItem* chip = find("sourceChip");
    QQuickItem* start = find("startButton");
    QQuickItem* card = find("readyCard");
    ASSERT_TRUE(chip && start && card);
    EXPECT_FALSE(wholeLabel(chip));
    const QRectF startRect = start->mapRectToScene(QRectF(0, 0, start->width(), start->height()));
    const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_TRUE(cardRect.contains(startRect));
    EXPECT_GE(start->width(), start->implicitWidth());
}
