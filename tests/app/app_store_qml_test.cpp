// The store as QML sees it: the singleton and bindings over its text table.
#include "store_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

using namespace lodra;
using namespace lodra::test;

TEST_F(StoreTest, BindingsOverTheTextTableFollowALanguageSwitch)
{
    AppStore& s = makeStore();
    AppStore::setQmlInstance(&s);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Lodra
        Item {
            property string title: AppStore.strings.navLive
            property string speaker: AppStore.strings.spName(3)
            property string view: AppStore.currentTitle
        }
    )", QUrl("inline.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("Live transcription"));
    EXPECT_EQ(object->property("speaker").toString(), QStringLiteral("Speaker 3"));
    s.setLanguage(UILanguage::zh);
    EXPECT_EQ(object->property("title").toString(), QStringLiteral("实时转录"));
    EXPECT_EQ(object->property("speaker").toString(), QStringLiteral("说话人 3"));
    EXPECT_EQ(object->property("view").toString(), QStringLiteral("实时转录"));

    // QML cannot overwrite a text of the table.
    QQmlComponent writer(&engine);
    writer.setData("import QtQuick\nimport Lodra\nItem { Component.onCompleted: AppStore.strings.navLive = 'x' }", QUrl("w.qml"));
    std::unique_ptr<QObject> w(writer.create());
    EXPECT_EQ(s.stringsTable()->value("navLive").toString(), QStringLiteral("实时转录"));
    AppStore::setQmlInstance(nullptr);
}

TEST_F(StoreTest, TheHistoryListInQmlFollowsSearchAndFilter)
{
    saveRecord(record("Budget meeting", RecordOrigin::live, clock.addSecs(-60)));
    saveRecord(record("Interview", RecordOrigin::file, clock.addSecs(-120)));
    saveRecord(record("Quick note", RecordOrigin::dictation, clock.addSecs(-180)));
    AppStore& s = makeStore();
    AppStore::setQmlInstance(&s);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Lodra
        Item {
            property int shown: AppStore.filteredRecords.length
            property string first: AppStore.filteredRecords.length > 0 ? AppStore.filteredRecords[0].title : ""
            property int groups: AppStore.dictationGroups.length
            property int recent: AppStore.recentTranscripts.length
        }
    )", QUrl("list.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("shown").toInt(), 2); // dictations are not history
    EXPECT_EQ(object->property("groups").toInt(), 1);
    EXPECT_EQ(object->property("recent").toInt(), 2);
    EXPECT_EQ(s.transcriptCount(), 2);
    s.setHistorySearch(QStringLiteral("  MEETING\t"));
    EXPECT_EQ(object->property("shown").toInt(), 1);
    EXPECT_EQ(object->property("first").toString(), QStringLiteral("Budget meeting"));
    s.setHistorySearch({});
    s.setHistoryFilterName(QStringLiteral("file"));
    EXPECT_EQ(object->property("first").toString(), QStringLiteral("Interview"));
    AppStore::setQmlInstance(nullptr);
}
