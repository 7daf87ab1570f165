// GoogleTest under a QApplication (the program's tray menu and file dialogs
// are widgets); offscreen unless QT_QPA_PLATFORM says otherwise (the
// screenshot tests run on the harness's X server).
#include <QApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <mutex>

Q_IMPORT_QML_PLUGIN(LodraPlugin)

namespace {

// A warning from the application's own QML (a broken binding, a type error)
// fails the test that caused it.
class QmlWarningListener : public ::testing::EmptyTestEventListener {
public:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:/Lodra/"))) {
            std::lock_guard lock(mutex());
            pending().append(message);
        }
        fprintf(stderr, "%s\n", qPrintable(message));
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(mutex());
        for (const QString& warning : pending())
            ADD_FAILURE() << "QML warning: " << warning.toStdString();
        pending().clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& pending()
    {
        static QStringList list;
        return list;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(&QmlWarningListener::handle);
    ::testing::UnitTest::GetInstance()->listeners().Append(new QmlWarningListener);
    return RUN_ALL_TESTS();
}
