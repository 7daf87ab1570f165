#pragma once
// The settings page and the onboarding in the root view over a real store:
// downloads go through the simulated downloader (fast steps), the audio
// server is a stand-in whose microphones the test plugs in and out.
#include "app/root_view_fixture.h"

#include "Nerova/models/simulated_model_downloader.h"

namespace lodra::test {

class FakeMicrophones final : public AudioInputMonitor {
public:
    [[nodiscard]] std::vector<AudioInputDevice> devices() const override { return list; }
    [[nodiscard]] std::optional<AudioInputDevice> defaultDevice() const override
    {
        return list.empty() ? std::nullopt : std::optional(list.front());
    }
    void setOnChange(ChangeHandler handler) override { onChange = std::move(handler); }
    void refresh() override
    {
        ++refreshes;
        if (onChange)
            onChange(list, defaultDevice());
    }
    void start() override {}
    void setDefaultSource(const QString&) override {}

    // Plugs a microphone in (or pulls every one out); `announce` reports it
    // at once, as the audio server's change event does.
    void plug(bool present, bool announce = true)
    {
        list.clear();
        if (present)
            list.push_back({1, QStringLiteral("Built-in Microphone"), QStringLiteral("alsa_input.analog-stereo")});
        if (announce && onChange)
            onChange(list, defaultDevice());
    }

    std::vector<AudioInputDevice> list;
    ChangeHandler onChange;
    int refreshes = 0;
};

class SettingsTest : public RootViewTest {
protected:
    FakeMicrophones* microphones = nullptr;
    bool microphonePresent = true;

    void SetUp() override
    {
        // Speaker separation off, so the start-up downloads nothing of its own.
        writeSettings(R"({"lodra.diarization": false})");
        adjustServices = [this](AppServices& s) {
            s.makeDownloader = [](bool, const fs::path& staging) -> std::shared_ptr<nerova::ModelDownloading> {
                return std::make_shared<nerova::SimulatedModelDownloader>(staging, 25, std::chrono::milliseconds(40));
            };
            s.makeInputMonitor = [this] {
                auto m = std::make_unique<FakeMicrophones>();
                m->plug(microphonePresent, false);
                microphones = m.get();
                return m;
            };
        };
    }

    // The store on the settings page.
    AppStore& showSettings()
    {
        AppStore& s = makeStore({QStringLiteral("-lodraSimulateDownloads")});
        // Signed in, so the sign-in screen stays away.
        s.account()->setCurrentUser(AuthUser{AuthProvider::google, QStringLiteral("u1"), QStringLiteral("Test User"),
                                  QStringLiteral("test@example.org")});
        s.setViewName(QStringLiteral("settings"));
        EXPECT_TRUE(showRoot(s));
        return s;
    }

    // By object name through the item tree (delegates and loaded items
    // included), hiding RootViewTest's search of QObject children.
    QQuickItem* find(const char* name) const { return findIn(window->contentItem(), name); }
    static QQuickItem* findIn(QQuickItem* parent, const char* name)
    {
        if (!parent)
            return nullptr;
        for (QQuickItem* child : parent->childItems()) {
            if (child->objectName() == QLatin1String(name))
                return child;
            if (QQuickItem* found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

    // Clicks the middle of `item`, scrolled into view on the settings page.
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        if (QQuickItem* page = find("settingsView"); page && page->isAncestorOf(item)) {
            QMetaObject::invokeMethod(page, "reveal", Q_ARG(QVariant, QVariant::fromValue(item)));
            QCoreApplication::processEvents();
        }
        // (a step's content fades in first, and a card whose content just
        // changed is laid out again on the next frame)
        const auto middle = [&] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
        ASSERT_TRUE(waitUntil([&] { return item->isVisible() && item->opacity() > 0; }, 10'000)) << "never shown";
        ASSERT_TRUE(waitUntil([&] { return window->contentItem()->contains(middle()); }, 10'000)) << "off screen";
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, middle());
    }
    void click(const char* name) { click(find(name)); }

    // A segment of a switcher, by its value.
    QQuickItem* segment(const char* switcher, const QString& value)
    {
        return findIn(find(switcher), ("segment_" + value.toStdString()).c_str());
    }

    QQuickItem* modelRow(const std::string& id) { return find(("modelRow_" + id).c_str()); }

    // Ids of the model rows from top to bottom, as drawn.
    std::vector<std::string> drawnRows(const char* prefix)
    {
        std::vector<std::pair<double, std::string>> found;
        const QString p = QString::fromLatin1(prefix);
        std::vector<QQuickItem*> all;
        collectItems(window->contentItem(), all);
        for (QQuickItem* item : all) {
            if (item->objectName().startsWith(p) && item->isVisible())
                found.emplace_back(item->mapToScene(QPointF(0, 0)).y(), item->objectName().mid(p.size()).toStdString());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> ids;
        for (auto& f : found)
            ids.push_back(f.second);
        return ids;
    }

    // Texts drawn inside `item`.
    [[nodiscard]] QStringList textsIn(QQuickItem* item) const
    {
        QStringList texts;
        collect(item, texts);
        return texts;
    }

private:
    static void collectItems(QQuickItem* item, std::vector<QQuickItem*>& all)
    {
        all.push_back(item);
        for (QQuickItem* child : item->childItems())
            collectItems(child, all);
    }
    static void collect(QQuickItem* item, QStringList& texts)
    {
        if (!item || !item->isVisible())
            return;
        if (item->inherits("QQuickText"))
            texts.append(item->property("text").toString());
        for (QQuickItem* child : item->childItems())
            collect(child, texts);
    }
};

} // namespace lodra::test
