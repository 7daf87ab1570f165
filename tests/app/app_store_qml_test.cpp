// The store as QML sees it: the singleton and bindings over its text table.
#include "store_fixture.h"

#include "Lodra/app/application.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

using namespace lodra;
using namespace lodra::test;

namespace {

// Makes a store the QML singleton for as long as the guard lives.
class QmlInstanceGuard {
public:
    explicit QmlInstanceGuard(AppStore& store) { AppStore::setQmlInstance(&store); }
    ~QmlInstanceGuard() { AppStore::setQmlInstance(nullptr); }
    QmlInstanceGuard(const QmlInstanceGuard&) = delete;
    QmlInstanceGuard& operator=(const QmlInstanceGuard&) = delete;
};

// An Item of QML that imports Lodra, with `body` inside; null when it does
// not load (component.errorString() says why).
std::unique_ptr<QObject> createItem(QQmlComponent& component, const char* body, const char* url)
{
    component.setData(QByteArray("import QtQuick\nimport Lodra\nItem {\n") + body + "\n}", QUrl(url));
    return std::unique_ptr<QObject>(component.create());
}

} // namespace

TEST_F(StoreTest, BindingsOverTheTextTableFollowALanguageSwitch)
{
    AppStore& s = makeStore();
    QmlInstanceGuard singleton(s);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    std::unique_ptr<QObject> object = createItem(component, R"(
        property string title: Texts.strings.navLive
        property string speaker: Texts.strings.spName(3)
        property string view: AppStore.currentTitle
    )", "inline.qml");
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("Live transcription"));
    EXPECT_EQ(object->property("speaker").toString(), QStringLiteral("Speaker 3"));
    s.preferences()->setLanguage(UILanguage::zh);
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("实时转录"));
    EXPECT_EQ(object->property("speaker").toString(), QStringLiteral("说话人 3"));
    EXPECT_EQ(object->property("view").toString(), QStringLiteral("实时转录"));

    // QML cannot overwrite a text of the table.
    QQmlComponent writer(&engine);
    std::unique_ptr<QObject> w = createItem(writer, "Component.onCompleted: Texts.strings.navLive = 'x'", "w.qml");
    EXPECT_EQ(s.texts().table()->value("navLive").toString(), QStringLiteral("实时转录"));
}

TEST_F(StoreTest, TheHistoryListInQmlFollowsSearchAndFilter)
{
    saveRecord(record("Budget meeting", RecordOrigin::live, clock.addSecs(-60)));
    saveRecord(record("Interview", RecordOrigin::file, clock.addSecs(-120)));
    saveRecord(record("Quick note", RecordOrigin::dictation, clock.addSecs(-180)));
    AppStore& s = makeStore();
    QmlInstanceGuard singleton(s);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    std::unique_ptr<QObject> object = createItem(component, R"(
        readonly property var library: AppStore.records
        property int shown: library.history.count
        property string first: firstRow.count > 0 ? firstRow.itemAt(0).title : ""
        property int dictations: library.dictation.count
        property int recent: library.recent.count
        Repeater {
            id: firstRow
            model: library.history
            delegate: Item { required property int index; required property string title; visible: index === 0 }
        }
    )", "list.qml");
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("shown").toInt(), 2); // dictations are not history
    EXPECT_EQ(object->property("dictations").toInt(), 1);
    EXPECT_EQ(object->property("recent").toInt(), 2);
    EXPECT_EQ(s.records()->transcriptCount(), 2);
    s.records()->setHistorySearch(QStringLiteral("  MEETING\t"));
    EXPECT_EQ(object->property("shown").toInt(), 1);
    EXPECT_EQ(object->property("first").toString(), QStringLiteral("Budget meeting"));
    s.records()->setHistorySearch({});
    s.records()->setHistoryFilterName(QStringLiteral("file"));
    EXPECT_EQ(object->property("first").toString(), QStringLiteral("Interview"));
}

TEST_F(StoreTest, TheFileQueueInQmlIsAListModelWhoseRowsFollowTheJobs)
{
    AppStore& s = makeStore();
    QmlInstanceGuard singleton(s);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    std::unique_ptr<QObject> object = createItem(component, R"(
        property int jobs: AppStore.files.count
        property int pending: AppStore.files.pendingJobCount
        property string rows: names.count > 0 ? names.itemAt(0).text : ""
        Repeater {
            id: names
            model: AppStore.files
            Item { property string text: name + "|" + status + "|" + progress }
        }
    )", "queue.qml");
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("jobs").toInt(), 0);
    s.files()->setJobs({{QStringLiteral("a"), QStringLiteral("talk.mp3"), QString(), JobStatus::working(40), {}, {}},
                {QStringLiteral("b"), QStringLiteral("b.wav"), QString(), JobStatus::queued(), {}, {}}});
    EXPECT_EQ(object->property("jobs").toInt(), 2);
    EXPECT_EQ(object->property("pending").toInt(), 1);
    EXPECT_EQ(object->property("rows").toString(), QStringLiteral("talk.mp3|working|40"));
    s.files()->cancelJob(QStringLiteral("a"));
    EXPECT_EQ(object->property("jobs").toInt(), 1);
    EXPECT_EQ(object->property("pending").toInt(), 0);
    EXPECT_EQ(object->property("rows").toString(), QStringLiteral("b.wav|queued|0"));
}
