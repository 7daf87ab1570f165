#pragma once
// The update controller over the real update layer, against a loopback feed
// and archive signed with a key pair made for the test: the fixture the
// controller's and the offer's tests share.
#include "Lodra/core/settings.h"
#include "Lodra/updates/feed_update_controller.h"
#include "support/qt_wait.h"
#include "support/test_env.h"
#include "update_fixtures.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace lodra::test {

namespace fs = std::filesystem;
using Kind = UpdateController::Phase::Kind;
using Result = UpdateController::ManualCheckResult;

// Lets queued state changes run.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

inline UpdateController::Phase phase(Kind kind, const char* version = "")
{
    return {kind, QString::fromLatin1(version)};
}

inline std::string script(const std::string& version)
{
    // Stands in for the application: records that it was launched, which
    // version, and whether the old instance's socket was still there.
    return "#!/bin/sh\n"
           "if [ -e \"$LODRA_TEST_SOCKET\" ]; then s=socket-held; else s=socket-free; fi\n"
           "echo \"launched " + version + " $s\" >> \"$LODRA_TEST_RECORD\"\n";
}

class UpdateFlow : public ::testing::Test {
protected:
    TempDir dir;
    LoopbackServer server;
    SigningKey key;
    std::shared_ptr<Settings> settings;
    fs::path installRoot;
    std::unique_ptr<FeedUpdateController> controller;
    std::vector<UpdateController::Phase> phases;
    std::vector<Result> results;
    std::vector<fs::path> relaunched;

    void SetUp() override
    {
        settings = std::make_shared<JsonFileSettings>(QString::fromStdString((dir / "settings.json").string()));
        installRoot = dir / "opt" / "lodra";
        fs::create_directories(installRoot / "bin");
        fs::create_directories(installRoot / "share/lodra");
        std::ofstream(installRoot / "bin/lodra") << script("0.2.0");
        fs::permissions(installRoot / "bin/lodra", fs::perms::owner_all);
        std::ofstream(installRoot / "share/lodra/package-info") << "version=0.2.0\n";
    }

    void TearDown() override { controller.reset(); }

    UpdaterOptions options()
    {
        UpdaterOptions o;
        o.feedUrl = QUrl(server.url(QStringLiteral("/appcast.xml")));
        o.publicKeyBase64 = QByteArray::fromStdString(key.publicBase64());
        o.currentVersion = QStringLiteral("0.2.0");
        o.systemVersion = QStringLiteral("12");
        o.installRoot = installRoot;
        o.swapRecordFolder = records();
        o.settings = settings;
        o.allowLoopbackHttp = true;
        o.firstCheckDelay = std::chrono::milliseconds(20);
        o.transferTimeoutMs = 5000;
        o.relaunch = [this](const fs::path& program) { relaunched.push_back(program); };
        return o;
    }

    FeedUpdateController& make(UpdaterOptions o, std::optional<QString> feedOverride = std::nullopt)
    {
        controller = std::make_unique<FeedUpdateController>(std::move(o), std::move(feedOverride));
        controller->setOnPhaseChanged([this] { phases.push_back(controller->phase()); });
        controller->setOnManualCheckResult([this](Result r) { results.push_back(r); });
        return *controller;
    }
    FeedUpdateController& make() { return make(options()); }

    // The package of `version` as the feed offers it: a signed archive whose
    // program is a recording script, and the feed's item for it.
    struct Release {
        QByteArray archive;
        std::string signature;
        QByteArray item;
    };
    Release release(const std::string& version, std::vector<TarEntry> entries = {}, const char* notes = "")
    {
        if (entries.empty())
            entries = {{"lodra-" + version + "/bin/lodra", TarEntry::Type::file, script(version), 0755},
                       {"lodra-" + version + "/share/lodra/package-info", TarEntry::Type::file, "version=" + version + "\n"}};
        const fs::path file = dir / ("lodra-" + version + ".tar.gz");
        writeTar(file, entries);
        Release r;
        r.archive = QByteArray::fromStdString(readFile(file));
        r.signature = key.sign(r.archive.toStdString());
        const QString path = QStringLiteral("/lodra-%1.tar.gz").arg(QString::fromStdString(version));
        server.set(path, {200, r.archive});
        r.item = itemXml(version, server.url(path).toStdString(), r.archive.size(), r.signature, notes);
        return r;
    }
    static QByteArray itemXml(const std::string& version, const std::string& url, qint64 length,
                              const std::string& signature, const char* notes = "")
    {
        std::string shortVersion = version.substr(0, version.rfind('.'));
        return QByteArray::fromStdString("<item><title>Lodra " + version + "</title><sparkle:version>" + version
                                         + "</sparkle:version><sparkle:shortVersionString>" + shortVersion
                                         + "</sparkle:shortVersionString><description><![CDATA[" + notes
                                         + "]]></description><enclosure url=\"" + url + "\" length=\""
                                         + std::to_string(length) + "\" type=\"application/gzip\" sparkle:edSignature=\""
                                         + signature + "\"/></item>");
    }
    void publishFeed(const QByteArray& items)
    {
        server.set(QStringLiteral("/appcast.xml"),
                   {200, "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                         "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                             + items + "</channel></rss>"});
    }

    // Phase `available` for 0.3 through a manual check, as the footer does.
    void reachAvailable()
    {
        controller->checkNow();
        ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::available; }, 15000));
        phases.clear();
    }
    [[nodiscard]] UpdatePrompt& prompt() { return *controller->prompt(); }
    [[nodiscard]] fs::path staging() const { return installRoot.parent_path() / ".lodra.update"; }
    // Where the updater records a swap under way (the data folder's stand-in).
    [[nodiscard]] fs::path records() const { return dir / "data" / "Lodra"; }
};

} // namespace lodra::test
