// The update controller over the real update layer, against a loopback feed
// and archive signed with a key pair made for the test: scheduled, manual and
// user-started checks, downloads refused for every reason, installs into a
// temporary folder (on quit, and at once followed by a relaunch that a
// script standing in for the application records).
#include "Lodra/app/application.h"
#include "Lodra/app/single_instance.h"
#include "Lodra/core/setting_keys.h"
#include "Lodra/core/settings.h"
#include "Lodra/updates/feed_update_controller.h"
#include "Lodra/updates/folder_swap.h"
#include "support/qt_wait.h"
#include "support/test_env.h"
#include "update_flow.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace lodra;
using namespace lodra::test;

TEST_F(UpdateFlow, AScheduledCheckAnnouncesANewerVersionQuietly)
{
    publishFeed(release("0.3.0").item);
    make().startUpdater();
    ASSERT_TRUE(controller->updater().scheduled());
    ASSERT_TRUE(waitUntil([&] { return phases.size() >= 2; }, 15000));
    settle();
    // The valid update first, then the announcement in place of the window.
    EXPECT_EQ(phases, (std::vector{phase(Kind::downloading, "0.3"), phase(Kind::available, "0.3")}));
    EXPECT_EQ(prompt().mode(), QStringLiteral("hidden"));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(server.hits(QStringLiteral("/lodra-0.3.0.tar.gz")), 0);
    EXPECT_TRUE(settings->stringValue(settingKeys::updateLastCheckTime).has_value());
    // The next one is a day away.
    EXPECT_TRUE(controller->updater().scheduled());

    // A later start within the day waits for the rest of it.
    controller.reset();
    phases.clear();
    make().startUpdater();
    QTest::qWait(200);
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(server.hits(QStringLiteral("/appcast.xml")), 1);
}

TEST_F(UpdateFlow, ManualChecksReportTheirEndOnceAndOnlyThey)
{
    struct Case {
        const char* name;
        std::function<void()> serve;
        Result result;
    };
    const fs::path archiveDir = dir.path();
    const std::vector<Case> cases = {
        {"same version", [&] { publishFeed(release("0.2.0").item); }, Result::upToDate},
        {"older version", [&] { publishFeed(release("0.1.9").item); }, Result::upToDate},
        {"no items", [&] { publishFeed(""); }, Result::upToDate},
        {"404", [&] { server.set(QStringLiteral("/appcast.xml"), {404, "gone"}); }, Result::failed},
        {"malformed XML", [&] { server.set(QStringLiteral("/appcast.xml"), {200, "<rss><channel><item>"}); }, Result::failed},
        {"redirect to plain HTTP elsewhere",
         [&] { server.set(QStringLiteral("/appcast.xml"), {302, "", "http://192.0.2.1/appcast.xml"}); }, Result::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        results.clear();
        make();
        controller->checkNow();
        controller->checkNow(); // a session runs: nothing more happens
        ASSERT_TRUE(waitUntil([&] { return !results.empty(); }, 15000));
        EXPECT_EQ(results, std::vector{c.result});
        EXPECT_EQ(controller->phase(), phase(Kind::idle));
        EXPECT_FALSE(controller->manualCheckInFlight());
        // A check the user did not start from the footer reports nothing.
        controller->updater().checkForUpdatesInBackground();
        ASSERT_TRUE(waitUntil([&] { return !controller->updater().sessionInProgress(); }, 15000));
        settle();
        EXPECT_EQ(results.size(), 1u);
        EXPECT_EQ(prompt().mode(), QStringLiteral("hidden"));
    }
}

TEST_F(UpdateFlow, AManualCheckThatFindsAnUpdateMovesThePhaseWithoutAToast)
{
    publishFeed(release("0.3.0").item + release("0.4.1").item + release("0.2.5").item);
    make().checkNow();
    EXPECT_TRUE(controller->manualCheckInFlight());
    ASSERT_TRUE(waitUntil([&] { return phases.size() >= 2; }, 15000));
    settle();
    // The newest of several items.
    EXPECT_EQ(phases, (std::vector{phase(Kind::downloading, "0.4"), phase(Kind::available, "0.4")}));
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(controller->manualCheckInFlight());
}

TEST_F(UpdateFlow, InstallFromTheWindowThenOnQuit)
{
    publishFeed(release("0.3.0", {}, "<h2>Lodra 0.3</h2><ul><li>Faster files</li><li>Fewer clicks</li></ul>").item);
    make();
    reachAvailable();
    // The card's button: a check in which the window offers the update.
    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    settle();
    EXPECT_EQ(phases, std::vector{phase(Kind::downloading, "0.3")});
    EXPECT_EQ(prompt().version(), QStringLiteral("0.3"));
    EXPECT_EQ(prompt().currentVersion(), QStringLiteral("0.2.0"));
    EXPECT_TRUE(prompt().notes().contains(QStringLiteral("Faster files")));
    EXPECT_FALSE(prompt().notes().contains(QLatin1Char('<')));
    // While it downloads the card does nothing.
    controller->performPrimaryAction();

    prompt().install();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::ready; }, 15000));
    EXPECT_EQ(controller->phase(), phase(Kind::ready, "0.3"));
    EXPECT_TRUE(controller->hasImmediateInstall());
    EXPECT_EQ(server.hits(QStringLiteral("/lodra-0.3.0.tar.gz")), 1);
    EXPECT_EQ(server.hits(QStringLiteral("/appcast.xml")), 2);
    EXPECT_EQ(readFile(installRoot / "bin/lodra"), script("0.2.0")) << "nothing changes before the quit";

    // Ready is final: later checks neither fetch nor leave it.
    controller->updater().checkForUpdatesInBackground();
    settle();
    EXPECT_EQ(controller->phase(), phase(Kind::ready, "0.3"));
    EXPECT_EQ(server.hits(QStringLiteral("/appcast.xml")), 2);

    controller->updater().installOnQuit();
    EXPECT_EQ(readFile(installRoot / "bin/lodra"), script("0.3.0"));
    EXPECT_EQ(readFile(installRoot / "share/lodra/package-info"), "version=0.3.0\n");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(relaunched.empty());
    // A second quit hook changes nothing.
    controller->updater().installOnQuit();
    EXPECT_EQ(readFile(installRoot / "bin/lodra"), script("0.3.0"));
}

TEST_F(UpdateFlow, SkipAndRemindMeLater)
{
    publishFeed(release("0.3.0").item);
    make();
    reachAvailable();
    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    prompt().later();
    settle();
    EXPECT_EQ(controller->phase(), phase(Kind::available, "0.3"));
    EXPECT_FALSE(controller->updater().sessionInProgress());

    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    prompt().skip();
    settle();
    EXPECT_EQ(controller->phase(), phase(Kind::idle));
    EXPECT_EQ(settings->stringValue(settingKeys::updateSkippedVersion), QStringLiteral("0.3.0"));

    // Background checks pass a skipped version by; a check the user starts
    // in the window offers it again; a newer one is offered at once.
    controller->checkNow();
    ASSERT_TRUE(waitUntil([&] { return !results.empty(); }, 15000));
    EXPECT_EQ(results, std::vector{Result::upToDate});
    controller->updater().checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    prompt().dismiss(); // closing the window counts as later
    settle();
    publishFeed(release("0.3.0").item + release("0.3.1").item);
    controller->checkNow();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::available; }, 15000));
    EXPECT_EQ(controller->phase().version, QStringLiteral("0.3"));
    EXPECT_EQ(results.size(), 1u);
}

// The user skips a version a feed announced but could not deliver: the
// genuine releases below it are still offered, and install.
TEST_F(UpdateFlow, SkippingAVersionPassesByThatVersionOnly)
{
    Release old = release("0.1.0");
    const QByteArray bogus = itemXml("9.9.9", server.url("/lodra-0.1.0.tar.gz").toStdString(), old.archive.size(), old.signature);
    publishFeed(bogus);
    make();
    reachAvailable();
    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    EXPECT_EQ(prompt().version(), QStringLiteral("9.9"));
    prompt().skip();
    settle();
    EXPECT_EQ(settings->stringValue(settingKeys::updateSkippedVersion), QStringLiteral("9.9.9"));

    publishFeed(bogus + release("0.3.0").item);
    controller->checkNow();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::available; }, 15000));
    EXPECT_EQ(controller->phase().version, QStringLiteral("0.3"));
    EXPECT_TRUE(results.empty());

    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    EXPECT_EQ(prompt().version(), QStringLiteral("9.9")) << "a check the user starts still offers the newest";
    prompt().later();
    settle();
    // Offered from the card's own check, the real release installs.
    publishFeed(release("0.3.0").item);
    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    prompt().install();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::ready; }, 15000));
    controller->updater().installOnQuit();
    EXPECT_EQ(readFile(installRoot / "share/lodra/package-info"), "version=0.3.0\n");
    EXPECT_FALSE(fs::exists(staging()));
}

// What a killed or abandoned update leaves behind goes at the next start:
// a half-done download, and a swap cut off between its two renames.
TEST_F(UpdateFlow, WhatAnInterruptedUpdateLeftIsClearedAtTheNextStart)
{
    // The swap, on a file system without an atomic exchange, killed
    // between its two renames: no install, the old one set aside.
    fs::create_directories(staging() / "unpacked/lodra-0.3.0/bin");
    fs::create_directories(staging() / "unpacked/lodra-0.3.0/share/lodra");
    std::ofstream(staging() / "unpacked/lodra-0.3.0/bin/lodra") << script("0.3.0");
    std::ofstream(staging() / "unpacked/lodra-0.3.0/share/lodra/package-info") << "version=0.3.0\n";
    ASSERT_TRUE(exchangeFolders(installRoot, staging() / "unpacked/lodra-0.3.0", records(), {false, [] { return false; }}));
    std::ofstream(staging() / "archive") << "partial";
    const fs::path aside = installRoot.string() + ".old";
    ASSERT_TRUE(fs::exists(aside));
    make();
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(readFile(installRoot / "bin/lodra"), script("0.2.0"));
    EXPECT_FALSE(fs::exists(aside));

    // An update abandoned while it downloads (the application quits).
    publishFeed(release("0.3.0").item);
    reachAvailable();
    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    prompt().install();
    ASSERT_TRUE(fs::exists(staging()));
    controller.reset();
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(readFile(installRoot / "bin/lodra"), script("0.2.0"));
}

// A feed's version is shown and may be stored (a skipped one): an item
// whose version is no short plain version is refused before anything keeps
// it. This one, skipped, once made a settings file too large to read back.
TEST_F(UpdateFlow, AnItemWithAnOversizedVersionIsRefusedAndTheSettingsStay)
{
    settings->setString(settingKeys::updateSkippedVersion, QStringLiteral("0.2.5"));
    Release r = release("0.3.0");
    const std::string version = "9" + std::string(2'150'000, '\t') + "9";
    publishFeed(QByteArray::fromStdString("<item><title>Lodra</title><sparkle:version>" + version
                                          + "</sparkle:version><enclosure url=\"" + server.url("/lodra-0.3.0.tar.gz").toStdString()
                                          + "\" length=\"" + std::to_string(r.archive.size())
                                          + "\" type=\"application/gzip\" sparkle:edSignature=\"" + r.signature + "\"/></item>"));
    make();
    controller->updater().checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("message"); }, 15000)) << prompt().mode().toStdString();
    EXPECT_EQ(prompt().messageKey(), QStringLiteral("updUpToDate"));
    EXPECT_EQ(controller->phase(), phase(Kind::idle));
    EXPECT_LT(fs::file_size(dir / "settings.json"), 4096u);
    JsonFileSettings reread(QString::fromStdString((dir / "settings.json").string()));
    EXPECT_EQ(reread.stringValue(settingKeys::updateSkippedVersion), QStringLiteral("0.2.5"));
}

// A short version that is markup makes its item refused before it is
// shown anywhere: a check the user starts finds nothing newer, and nothing
// the markup names is requested.
TEST_F(UpdateFlow, AnItemWhoseShortVersionIsMarkupIsRefused)
{
    Release r = release("0.3.0");
    QByteArray item = r.item;
    item.replace("<sparkle:shortVersionString>0.3</sparkle:shortVersionString>",
                 "<sparkle:shortVersionString>&lt;img src=\"" + server.url(QStringLiteral("/v.png")).toUtf8()
                     + "\"&gt;</sparkle:shortVersionString>");
    ASSERT_NE(item, r.item);
    publishFeed(item);
    make();
    controller->updater().checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("message"); }, 15000)) << prompt().mode().toStdString();
    EXPECT_EQ(prompt().messageKey(), QStringLiteral("updUpToDate"));
    EXPECT_EQ(controller->phase(), phase(Kind::idle));
    EXPECT_EQ(server.hits(QStringLiteral("/v.png")), 0);
    EXPECT_EQ(server.hits(QStringLiteral("/lodra-0.3.0.tar.gz")), 0);
}

TEST_F(UpdateFlow, DownloadsThatAreNotExactlyWhatWasSignedAreRefused)
{
    struct Case {
        const char* name;
        std::function<QByteArray()> serve; // the feed's items
        QString message;
    };
    // A whole package of 0.3.0 with one link more.
    const auto withLink = [](const std::string& link, const std::string& target) {
        return std::vector<TarEntry>{{"lodra-0.3.0/bin/lodra", TarEntry::Type::file, script("0.3.0"), 0755},
                                     {"lodra-0.3.0/share/lodra/package-info", TarEntry::Type::file, "version=0.3.0\n"},
                                     {link, TarEntry::Type::symlink, target}};
    };
    const std::vector<Case> cases = {
        {"bad signature",
         [&] {
             Release r = release("0.3.0");
             Release other = release("0.3.9");
             return itemXml("0.3.0", server.url("/lodra-0.3.0.tar.gz").toStdString(), r.archive.size(), other.signature);
         },
         QStringLiteral("updErrSignature")},
        {"signed by another key",
         [&] {
             Release r = release("0.3.0");
             SigningKey stranger;
             return itemXml("0.3.0", server.url("/lodra-0.3.0.tar.gz").toStdString(), r.archive.size(),
                            stranger.sign(r.archive.toStdString()));
         },
         QStringLiteral("updErrSignature")},
        {"feed says longer",
         [&] {
             Release r = release("0.3.0");
             return itemXml("0.3.0", server.url("/lodra-0.3.0.tar.gz").toStdString(), r.archive.size() + 10, r.signature);
         },
         QStringLiteral("updErrDownload")},
        {"server sends more",
         [&] {
             Release r = release("0.3.0");
             server.set(QStringLiteral("/lodra-0.3.0.tar.gz"), {200, r.archive + QByteArray(5000, 'x')});
             return r.item;
         },
         QStringLiteral("updErrDownload")},
        {"connection cut short",
         [&] {
             Release r = release("0.3.0");
             server.set(QStringLiteral("/lodra-0.3.0.tar.gz"), {200, r.archive.left(r.archive.size() / 2), {}, r.archive.size()});
             return r.item;
         },
         QStringLiteral("updErrNetwork")},
        {"archive 404",
         [&] {
             Release r = release("0.3.0");
             server.set(QStringLiteral("/lodra-0.3.0.tar.gz"), {404, "gone"});
             return r.item;
         },
         QStringLiteral("updErrNetwork")},
        {"hostile archive, properly signed",
         [&] {
             return release("0.3.0", {{"lodra/bin/lodra", TarEntry::Type::file, "x", 0755},
                                      {"lodra/../../escaped", TarEntry::Type::file, "x"}})
                 .item;
         },
         QStringLiteral("updErrArchive")},
        // Links that stay inside the archive but lead out of the package
        // folder, which is installed alone.
        {"a link from the package's top to the folder above",
         [&] { return release("0.3.0", withLink("lodra-0.3.0/up", "..")).item; }, QStringLiteral("updErrArchive")},
        {"a link deeper down to a folder beside the package",
         [&] { return release("0.3.0", withLink("lodra-0.3.0/share/lodra/doc", "../../../lodra-docs")).item; },
         QStringLiteral("updErrArchive")},
        {"no program inside",
         [&] { return release("0.3.0", {{"lodra/README", TarEntry::Type::file, "hello"}}).item; },
         QStringLiteral("updErrArchive")},
        // The signature covers the archive only: the feed's version is
        // checked against the one inside.
        {"a feed that says 9.9.9 for a genuine older archive",
         [&] {
             Release old = release("0.1.0");
             return itemXml("9.9.9", server.url("/lodra-0.1.0.tar.gz").toStdString(), old.archive.size(), old.signature);
         },
         QStringLiteral("updErrArchive")},
        {"a feed that says 0.3.0 for the running version",
         [&] {
             Release same = release("0.2.0");
             return itemXml("0.3.0", server.url("/lodra-0.2.0.tar.gz").toStdString(), same.archive.size(), same.signature);
         },
         QStringLiteral("updErrArchive")},
        {"archive above the size cap",
         [&] { return itemXml("0.3.0", server.url("/big.tar.gz").toStdString(), qint64(3) << 30, key.sign("x")); },
         QStringLiteral("updErrDownload")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publishFeed(c.serve());
        make();
        reachAvailable();
        controller->performPrimaryAction();
        ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
        prompt().install();
        ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("message"); }, 15000));
        settle();
        EXPECT_EQ(prompt().messageKey(), c.message);
        EXPECT_EQ(controller->phase(), phase(Kind::idle));
        EXPECT_TRUE(results.empty());
        EXPECT_FALSE(controller->hasImmediateInstall());
        EXPECT_EQ(readFile(installRoot / "bin/lodra"), script("0.2.0"));
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_FALSE(fs::exists(dir / "escaped"));
        prompt().dismiss();
        EXPECT_EQ(prompt().mode(), QStringLiteral("hidden"));
    }
}

TEST_F(UpdateFlow, NoFeedOrKeyOrHttpsMeansNoCheck)
{
    publishFeed(release("0.3.0").item);
    struct Case {
        const char* name;
        std::function<void(UpdaterOptions&)> change;
        std::optional<QString> feedOverride;
    };
    const std::vector<Case> cases = {
        {"a source build", [](UpdaterOptions& o) { o.feedUrl = QUrl(); o.publicKeyBase64.clear(); }, std::nullopt},
        {"a source build given a feed", [](UpdaterOptions& o) { o.feedUrl = QUrl(); o.publicKeyBase64.clear(); },
         server.url(QStringLiteral("/appcast.xml"))},
        {"a key that is not one", [](UpdaterOptions& o) { o.publicKeyBase64 = "c2hvcnQ="; }, std::nullopt},
        {"an override over plain HTTP", [](UpdaterOptions&) {}, QStringLiteral("http://192.0.2.1/appcast.xml")},
        {"loopback HTTP outside tests", [](UpdaterOptions& o) { o.allowLoopbackHttp = false; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterOptions o = options();
        c.change(o);
        results.clear();
        make(std::move(o), c.feedOverride);
        controller->startUpdater();
        const bool keyless = c.name == std::string("a source build") || c.name == std::string("a source build given a feed")
                             || c.name == std::string("a key that is not one");
        EXPECT_EQ(controller->updater().scheduled(), !keyless);
        controller->checkNow();
        ASSERT_TRUE(waitUntil([&] { return !results.empty(); }, 15000));
        // A build without a feed or a key says that updates are not set up.
        EXPECT_EQ(results, std::vector{keyless ? Result::notSetUp : Result::failed});
        // A check the user starts in the window says why.
        controller->updater().checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("message"); }, 15000));
        EXPECT_EQ(prompt().messageKey(),
                  keyless ? QStringLiteral("updErrNotConfigured") : QStringLiteral("updErrInsecure"));
    }
    EXPECT_EQ(server.hits(QStringLiteral("/appcast.xml")), 0);
}

TEST_F(UpdateFlow, TheFeedOverrideTakesTheFeedsPlace)
{
    server.set(QStringLiteral("/other.xml"), {200, {}});
    publishFeed("");
    Release r = release("0.3.0");
    server.set(QStringLiteral("/other.xml"),
               {200, "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>" + r.item
                         + "</channel></rss>"});
    make(options(), server.url(QStringLiteral("/other.xml"))).checkNow();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::available; }, 15000));
    EXPECT_EQ(server.hits(QStringLiteral("/appcast.xml")), 0);
}

TEST_F(UpdateFlow, ReportsMoveThePhaseAsTheControllerPromises)
{
    make();
    UpdaterDelegate& layer = *controller;
    AppcastItem v3;
    v3.version = QStringLiteral("0.3.0");
    v3.shortVersion = QStringLiteral("0.3");
    AppcastItem v4;
    v4.version = QStringLiteral("0.4.0"); // no short version: the version shows

    layer.didFindValidUpdate(v3);
    EXPECT_TRUE(phases.empty()) << "state changes wait for the event loop";
    settle();
    layer.willHandleShowingUpdate(true, v3, true); // the user's own check: no change
    settle();
    EXPECT_EQ(phases, std::vector{phase(Kind::downloading, "0.3")});
    layer.willHandleShowingUpdate(false, v3, false);
    layer.willHandleShowingUpdate(false, v3, false); // an equal phase is still written
    settle();
    EXPECT_EQ(phases.size(), 3u);
    EXPECT_EQ(controller->phase(), phase(Kind::available, "0.3"));

    int installs = 0;
    layer.willInstallUpdateOnQuit(v3, [&] { installs += 1; });
    settle();
    EXPECT_EQ(controller->phase(), phase(Kind::ready, "0.3"));
    // Ready is final; only another install-on-quit replaces its version and block.
    phases.clear();
    layer.didNotFindUpdate();
    layer.didAbortWithError({UpdateError::Kind::network, {}});
    layer.didFindValidUpdate(v4);
    layer.willHandleShowingUpdate(false, v4, false);
    layer.userDidMakeChoice(UpdatePrompt::Choice::skip, v4);
    settle();
    EXPECT_TRUE(phases.empty());
    layer.willInstallUpdateOnQuit(v4, [&] { installs += 10; });
    settle();
    EXPECT_EQ(controller->phase(), phase(Kind::ready, "0.4.0"));
    controller->performPrimaryAction();
    controller->checkNow(); // in ready the footer's button is the primary action
    EXPECT_EQ(installs, 20);
    EXPECT_TRUE(results.empty());
}

TEST_F(UpdateFlow, InstallNowSwapsTheFoldersAndRelaunchesTheNewVersion)
{
    publishFeed(release("0.3.0").item);
    UpdaterOptions o = options();
    o.relaunch = nullptr; // the application's own: ask for a relaunch and quit
    make(std::move(o));
    reachAvailable();
    controller->performPrimaryAction();
    ASSERT_TRUE(waitUntil([&] { return prompt().mode() == QStringLiteral("offer"); }, 15000));
    prompt().install();
    ASSERT_TRUE(waitUntil([&] { return controller->phase().kind == Kind::ready; }, 15000));

    // This test plays the running application: it holds the instance lock
    // and socket, which the relaunch lets go of first.
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    SingleInstance instance(QString::fromStdString((dir / "run/Lodra").string()));
    ASSERT_TRUE(instance.becomePrimary()) << instance.error().toStdString();
    ASSERT_TRUE(fs::exists(instance.socketPath().toStdString()));
    const fs::path record = dir / "launches.txt";
    qputenv("LODRA_TEST_RECORD", QByteArray::fromStdString(record.string()));
    qputenv("LODRA_TEST_SOCKET", instance.socketPath().toUtf8());

    controller->performPrimaryAction(); // Restart
    EXPECT_EQ(readFile(installRoot / "bin/lodra"), script("0.3.0"));
    EXPECT_FALSE(fs::exists(staging()));
    // The event loop has ended (quit() was asked for); the store is gone.
    controller.reset();
    ASSERT_TRUE(relaunchIfRequested(instance));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(record) && !readFile(record).empty(); }, 15000));
    EXPECT_EQ(readFile(record), "launched 0.3.0 socket-free\n");
    EXPECT_FALSE(relaunchIfRequested(instance)) << "one relaunch per request";
    // The new instance can take the lock.
    SingleInstance successor(QString::fromStdString((dir / "run/Lodra").string()));
    EXPECT_TRUE(successor.becomePrimary());
}
