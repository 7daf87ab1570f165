// The plain parts of software updates: the version comparison, reading the
// feed, the archive's signature, unpacking (hostile archives included) and
// the folder swap.
#include "Lodra/updates/appcast.h"
#include "Lodra/updates/folder_swap.h"
#include "Lodra/updates/update_package.h"
#include "Lodra/updates/updater.h"
#include "Lodra/updates/version_compare.h"
#include "support/test_env.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using namespace lodra;
using namespace lodra::test;
using Type = TarEntry::Type;

TEST(VersionCompare, OrdersVersionsAsReleasesAre)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.0", "1.0", 0},
        {"1.0", "1.1", -1},
        {"1.10", "1.9", 1},          // numbers, not text
        {"2", "1.9.9", 1},
        {"1.0.1", "1.0", 1},
        {"1.0.0", "1.0", 1},         // a further number is a later release
        {"1.0b1", "1.0", -1},        // a pre-release comes before its release
        {"1.0-rc1", "1.0", -1},
        {"1.0a1", "1.0b1", -1},
        {"1.0b2", "1.0b10", -1},
        {"1.0b1", "1.0.1", -1},
        {"0.2.0", "0.10.0", -1},
        {"010", "10", 0},            // leading zeros
        {"99999999999999999999999", "99999999999999999999998", 1}, // longer than 64 bits
        {"", "1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

namespace {

QByteArray item(const char* version, const char* shortVersion, const char* extra = "",
                const char* enclosureExtra = "")
{
    return QByteArray("<item><title>Lodra ") + version + "</title><sparkle:version>" + version
           + "</sparkle:version><sparkle:shortVersionString>" + shortVersion + "</sparkle:shortVersionString>" + extra
           + "<enclosure url=\"https://example.org/lodra-" + version
           + ".tar.gz\" length=\"1234\" type=\"application/gzip\" sparkle:edSignature=\"c2ln\" " + enclosureExtra
           + "/></item>";
}

QByteArray feed(const QByteArray& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>Lodra</title>"
           + items + "</channel></rss>";
}

} // namespace

TEST(Appcast, ReadsItemsAndPicksTheNewestThisSystemMayInstall)
{
    const QByteArray xml = feed(item("0.3.0", "0.3", "<description><![CDATA[<p>Faster</p>]]></description>")
                                + item("0.5.0", "0.5 beta", "<sparkle:minimumSystemVersion>13</sparkle:minimumSystemVersion>")
                                + item("0.6.0", "0.6", "<sparkle:channel>beta</sparkle:channel>")
                                + item("0.7.0", "0.7", "", "sparkle:os=\"windows\"")
                                + item("0.4.0", "0.4", "<sparkle:minimumSystemVersion>12</sparkle:minimumSystemVersion>"));
    const auto items = parseAppcast(xml);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 5u);
    const AppcastItem& first = items->front();
    EXPECT_EQ(first.version, QStringLiteral("0.3.0"));
    EXPECT_EQ(first.displayVersionString(), QStringLiteral("0.3"));
    EXPECT_EQ(first.enclosureUrl, QUrl(QStringLiteral("https://example.org/lodra-0.3.0.tar.gz")));
    EXPECT_EQ(first.enclosureLength, 1234);
    EXPECT_EQ(first.edSignature, QByteArray("c2ln"));
    EXPECT_EQ(first.releaseNotes, QStringLiteral("<p>Faster</p>"));
    EXPECT_EQ(items->at(1).minimumSystemVersion, QStringLiteral("13"));

    // 0.5 needs system 13, 0.6 is on a channel, 0.7 is for another system.
    auto best = newestApplicableUpdate(*items, QStringLiteral("0.2.0"), QStringLiteral("12"));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->version, QStringLiteral("0.4.0"));
    // On a newer system (or an unknown one) 0.5 qualifies.
    EXPECT_EQ(newestApplicableUpdate(*items, QStringLiteral("0.2.0"), QStringLiteral("13"))->version, QStringLiteral("0.5.0"));
    EXPECT_EQ(newestApplicableUpdate(*items, QStringLiteral("0.2.0"), QString())->version, QStringLiteral("0.5.0"));
    // Same or newer installed: nothing.
    EXPECT_FALSE(newestApplicableUpdate(*items, QStringLiteral("0.4.0"), QStringLiteral("12")));
    EXPECT_FALSE(newestApplicableUpdate(*items, QStringLiteral("1.0"), QStringLiteral("12")));
}

TEST(Appcast, VersionsOnTheEnclosureAndIncompleteItems)
{
    const QByteArray xml = feed(
        "<item><enclosure url=\"https://e.org/a.tar.gz\" length=\"9\" sparkle:version=\"2.0\" "
        "sparkle:shortVersionString=\"2\" sparkle:edSignature=\"c2ln\"/></item>"
        "<item><sparkle:version>3.0</sparkle:version><enclosure url=\"https://e.org/b.tar.gz\" length=\"9\"/></item>"
        "<item><sparkle:version>4.0</sparkle:version><enclosure url=\"https://e.org/c.tar.gz\" sparkle:edSignature=\"c2ln\"/></item>"
        "<item><sparkle:version>5.0</sparkle:version></item>");
    const auto items = parseAppcast(xml);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ(items->front().displayVersionString(), QStringLiteral("2"));
    // No signature (3.0), no length (4.0), no enclosure (5.0): not installable.
    EXPECT_EQ(newestApplicableUpdate(*items, QStringLiteral("1.0"), QString())->version, QStringLiteral("2.0"));
}

// The versions are shown and may be stored (a skipped version): an item
// whose version is not a short plain one, or whose short version is not
// short printable text free of markup, is refused whole.
TEST(Appcast, AnItemWhoseVersionIsNotShortAndPlainIsRefused)
{
    struct Case {
        std::string version;
        std::string shortVersion;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"0.3.0", "0.3 beta", true},
        {"1.2.3-rc.1+build.7", "1.2.3 RC 1", true},
        {"1." + std::string(30, '0'), "", true}, // 32 characters
        {"1." + std::string(31, '0'), "", false},
        {"9" + std::string(2'150'000, '0'), "", false},
        {"0.3.0", "0.3" + std::string(30, 'x'), false},
        {"0.3.0 beta", "", false},
        {"v0.3.0", "", false},
        {"0.3.0/../x", "", false},
        // The short version is shown: printable characters that are no
        // markup (it stands in the feed escaped, as XML wants it).
        {"0.3.0", "0.3 (build 7) #2", true},
        {"0.3.0", "&lt;img src=&quot;http://127.0.0.1:9/v.png&quot;&gt;", false},
        {"0.3.0", "&lt;b&gt;0.3&lt;/b&gt;", false},
        {"0.3.0", "0.3 &amp;amp; more", false},
        {"0.3.0", "0.3 &amp; more", false},
        {"0.3.0", "0.3 &quot;Aurora&quot;", false},
        {"0.3.0", "0.3 &apos;beta&apos;", false},
        {"0.3.0", "0.3&#10;beta", false},
        {"0.3.0", "0.3&#x7f;", false},
    };
    for (const Case& c : cases) {
        const auto items = parseAppcast(feed(item(c.version.c_str(), c.shortVersion.c_str())));
        ASSERT_TRUE(items);
        EXPECT_EQ(newestApplicableUpdate(*items, QStringLiteral("0.2.0"), QString()).has_value(), c.offered)
            << c.version.substr(0, 40) << " / " << c.shortVersion;
    }
}

TEST(Appcast, MalformedFeedsAreRefused)
{
    for (const QByteArray& bad : {QByteArray("<rss><channel><item>"), QByteArray("not xml at all"),
                                  QByteArray("<html><body>Service unavailable</body></html>"),
                                  QByteArray("<rss><channel/></rss><rss/>"),
                                  QByteArray("<rss><channel><item><sparkle:version>1</sparkle:version></item></channel></rss>")}) {
        QString why;
        EXPECT_FALSE(parseAppcast(bad, &why)) << bad.constData();
        EXPECT_FALSE(why.isEmpty());
    }
    const auto empty = parseAppcast(feed(""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// The XML reader compares each attribute of an element with those before
// it, looks names up among the namespaces in force and gives elements their
// DTD's defaults: a feed beyond the limits that keep that linear is refused
// before it reads it, and what only looks like such markup (in comments,
// CDATA, quoted values) counts for nothing. Notes nested however deep are
// read in one loop.
TEST(Appcast, FeedsAreReadInLinearTimeOrRefused)
{
    auto attributes = [](int n, const char* prefix = "a") {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += " " + QByteArray(prefix) + QByteArray::number(i) + "=\"v\"";
        return out;
    };
    auto namespaces = [](int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += " xmlns:n" + QByteArray::number(i) + "=\"urn:" + QByteArray::number(i) + "\"";
        return out;
    };
    const QByteArray notes = "<description>Faster</description>";
    struct Case {
        const char* name;
        QByteArray xml;
        const char* refusedFor; // nullptr: read, with the notes
    };
    const std::vector<Case> cases = {
        {"notes nested 200,000 deep",
         feed(item("0.3.0", "0.3", "<description>" + QByteArray("<x>").repeated(200000) + "Faster" + QByteArray("</x>").repeated(200000)
                                       + "</description>")),
         nullptr},
        {"a title nested 200,000 deep",
         feed(item("0.3.0", "0.3", "<title>" + QByteArray("<x>").repeated(200000) + QByteArray("</x>").repeated(200000) + "</title>" + notes)),
         nullptr},
        {"64 attributes on an element", feed(item("0.3.0", "0.3", "<x" + attributes(maxFeedAttributes) + "/>" + notes)), nullptr},
        {"65 attributes on an element", feed(item("0.3.0", "0.3", "<x" + attributes(maxFeedAttributes + 1) + "/>" + notes)),
         "more than 64 attributes"},
        {"65 attributes, quoted with '", feed(item("0.3.0", "0.3", "<x" + attributes(maxFeedAttributes + 1).replace('"', '\'') + "/>")),
         "more than 64 attributes"},
        {"65 attributes on an end tag's element, spread over lines",
         feed(item("0.3.0", "0.3", "<x\n" + attributes(maxFeedAttributes + 1).replace(' ', '\n') + "\n></x>")),
         "more than 64 attributes"},
        {"attributes in a comment", feed(item("0.3.0", "0.3", "<!-- <x" + attributes(200) + "/> -->" + notes)), nullptr},
        {"attributes in CDATA", feed(item("0.3.0", "0.3", "<description><![CDATA[Faster<x" + attributes(200) + ">]]></description>")),
         nullptr},
        {"attributes in a processing instruction", feed(item("0.3.0", "0.3", "<?x" + attributes(200) + "?>" + notes)), nullptr},
        {"what looks like attributes in a quoted value",
         feed(item("0.3.0", "0.3", "<x a=\"y" + attributes(100).replace('"', '\'') + " />\"/>" + notes)), nullptr},
        {"63 namespaces declared in one element beside the feed's",
         feed(item("0.3.0", "0.3", "<x" + namespaces(maxFeedNamespaces - 1) + "/>" + notes)), nullptr},
        {"64 namespaces declared in one element beside the feed's",
         feed(item("0.3.0", "0.3", "<x" + namespaces(maxFeedNamespaces) + "/>" + notes)), "more than 64 namespaces"},
        {"namespaces nested beyond the limit",
         feed(item("0.3.0", "0.3", QByteArray("<x xmlns:p=\"urn:p\">").repeated(maxFeedNamespaces) + QByteArray("</x>").repeated(maxFeedNamespaces))),
         "more than 64 namespaces"},
        {"many namespaces, one after another",
         feed(item("0.3.0", "0.3", QByteArray("<x xmlns:p=\"urn:p\"><p:y/></x>").repeated(1000) + notes)), nullptr},
        {"a default namespace on each of many elements",
         feed(item("0.3.0", "0.3", QByteArray("<x xmlns=\"urn:x\"/>").repeated(1000) + notes)), nullptr},
        {"a document type named only", "<?xml version=\"1.0\"?><!DOCTYPE rss PUBLIC \"-//x//y\" \"rss.dtd\">" + feed(item("0.3.0", "0.3", notes)).mid(21),
         nullptr},
        {"a document type that declares an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY n \"Faster\">]>" + feed(item("0.3.0", "0.3", "<description>&n;</description>")).mid(21),
         "document type of its own"},
        {"a document type that gives attributes defaults",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ATTLIST item a CDATA \"v\">]>" + feed(item("0.3.0", "0.3", notes)).mid(21),
         "document type of its own"},
        {"a '[' in a document type's quoted address",
         "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"rss[1].dtd\">" + feed(item("0.3.0", "0.3", notes)).mid(21), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const auto items = parseAppcast(c.xml, &why);
        if (c.refusedFor) {
            EXPECT_FALSE(items);
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.refusedFor))) << why.toStdString();
        } else {
            ASSERT_TRUE(items) << why.toStdString();
            ASSERT_EQ(items->size(), 1u);
            EXPECT_TRUE(items->front().releaseNotes.startsWith(QStringLiteral("Faster")));
        }
    }
}

TEST(UpdateSignature, OnlyTheUntouchedArchiveWithTheRightKeyPasses)
{
    TempDir dir;
    const fs::path file = dir / "archive";
    const std::string data = "the archive's bytes\n" + std::string(100000, 'x');
    std::ofstream(file, std::ios::binary) << data;
    SigningKey signer;
    SigningKey other;
    const auto key = decodePublicKey(signer.publicBase64());
    ASSERT_TRUE(key);
    const std::string signature = signer.sign(data);

    EXPECT_EQ(verifyFileSignature(file, signature, *key), std::nullopt);
    EXPECT_EQ(verifyFileSignature(file, other.sign(data), *key)->kind, PackageError::Kind::badSignature);
    EXPECT_EQ(verifyFileSignature(file, "bm90IGEgc2lnbmF0dXJl", *key)->kind, PackageError::Kind::badSignature);
    EXPECT_EQ(verifyFileSignature(file, "", *key)->kind, PackageError::Kind::badSignature);
    EXPECT_EQ(verifyFileSignature(dir / "missing", signature, *key)->kind, PackageError::Kind::cannotRead);

    std::string tampered = data;
    tampered[5] ^= 1;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << tampered;
    EXPECT_EQ(verifyFileSignature(file, signature, *key)->kind, PackageError::Kind::badSignature);

    EXPECT_FALSE(decodePublicKey("c2hvcnQ="));             // 5 bytes
    EXPECT_FALSE(decodePublicKey(signer.publicBase64() + "AAAA"));
    EXPECT_FALSE(decodePublicKey("not base64 at all!"));
}

TEST(UpdateArchive, UnpacksFilesFoldersLinksAndModes)
{
    TempDir dir;
    const fs::path archive = dir / "package.tar.gz";
    writeTar(archive, {
                          {"lodra/", Type::folder, "", 0755},
                          {"lodra/bin/lodra", Type::file, "#!/bin/sh\necho new\n", 04755},
                          {"./lodra/lib/lodra/libx.so.1", Type::file, "library", 0644},
                          {"lodra/lib/lodra/libx.so", Type::symlink, "libx.so.1"},
                          {"lodra/share/lodra/doc", Type::symlink, "../../lib/lodra"},
                          {"lodra/bin/lodra-again", Type::hardlink, "lodra/bin/lodra"},
                          {"lodra/bin/lodra", Type::file, "#!/bin/sh\necho newest\n", 0755}, // a later copy wins
                      });
    const fs::path out = dir / "unpacked";
    ASSERT_EQ(extractArchive(archive, out), std::nullopt);

    const fs::path root = out / "lodra";
    EXPECT_EQ(readFile(root / "bin/lodra"), "#!/bin/sh\necho newest\n");
    struct stat st{};
    ASSERT_EQ(::stat((root / "bin/lodra").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(readFile(root / "lib/lodra/libx.so"), "library");
    EXPECT_EQ(fs::read_symlink(root / "share/lodra/doc"), fs::path("../../lib/lodra"));
    EXPECT_EQ(readFile(root / "bin/lodra-again"), "#!/bin/sh\necho new\n");
    ASSERT_EQ(::stat((root / "bin/lodra-again").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u) << "set-user-ID is dropped";
    EXPECT_EQ(findPackageRoot(out), root);
    EXPECT_EQ(findPackageRoot(root), root);
    EXPECT_EQ(checkPackageLinks(root), std::nullopt);
    EXPECT_EQ(findPackageRoot(root / "lib"), std::nullopt);

    // The destination must be new.
    EXPECT_EQ(extractArchive(archive, out)->kind, PackageError::Kind::fileSystem);
}

TEST(UpdateArchive, HostileArchivesAreRefusedAndLeaveNothingBehind)
{
    TempDir dir;
    const fs::path outside = dir / "outside";
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        PackageError::Kind kind;
        ExtractLimits limits{};
    };
    const std::vector<Case> cases = {
        {"absolute path", {{outside.string(), Type::file, "x"}}, PackageError::Kind::unsafeEntry},
        {"leading ..", {{"../outside", Type::file, "x"}}, PackageError::Kind::unsafeEntry},
        {"inner ..", {{"lodra/../../outside", Type::file, "x"}}, PackageError::Kind::unsafeEntry},
        {"link to an absolute path", {{"lodra/etc", Type::symlink, "/etc"}}, PackageError::Kind::unsafeEntry},
        {"link climbing out", {{"lodra/up", Type::symlink, "../../outside"}}, PackageError::Kind::unsafeEntry},
        {"link climbing out late", {{"lodra/up", Type::symlink, "bin/../../.."}}, PackageError::Kind::unsafeEntry},
        {"writing through a link",
         {{"lodra/here", Type::symlink, "."}, {"lodra/here/file", Type::file, "x"}},
         PackageError::Kind::unsafeEntry},
        {"a link where a folder goes",
         {{"lodra/bin", Type::symlink, "."}, {"lodra/bin", Type::folder}},
         PackageError::Kind::unsafeEntry},
        {"hard link to an absolute path", {{"lodra/passwd", Type::hardlink, "/etc/passwd"}}, PackageError::Kind::unsafeEntry},
        {"hard link climbing out", {{"lodra/passwd", Type::hardlink, "../outside"}}, PackageError::Kind::unsafeEntry},
        // The link leads to the top from where it stands; from a shallower
        // place the same target leads out.
        {"hard link to a link, landing shallower",
         {{"lodra/a/b/top", Type::symlink, "../../.."}, {"lodra/escape", Type::hardlink, "lodra/a/b/top"}},
         PackageError::Kind::unsafeEntry},
        {"device", {{"lodra/null", Type::charDevice}}, PackageError::Kind::unsafeEntry},
        {"fifo", {{"lodra/pipe", Type::fifo}}, PackageError::Kind::unsafeEntry},
        {"too much data", {{"lodra/a", Type::file, std::string(600, 'a')}, {"lodra/b", Type::file, std::string(600, 'b')}},
         PackageError::Kind::tooLarge, ExtractLimits{1000, 100}},
        {"too many entries", {{"a", Type::folder}, {"b", Type::folder}, {"c", Type::folder}}, PackageError::Kind::tooLarge,
         ExtractLimits{1000, 2}},
        // Little data, but holes that make the files large.
        {"sparse files too large",
         {{"lodra/a", Type::file, std::string(40000, '\0'), 0644, -1, {{0, 4}}},
          {"lodra/b", Type::file, std::string(40000, '\0'), 0644, -1, {{39990, 10}}}},
         PackageError::Kind::tooLarge, ExtractLimits{70000, 100}},
        {"empty", {}, PackageError::Kind::damaged},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path archive = dir / ("case" + std::to_string(++n) + ".tar.gz");
        writeTar(archive, c.entries);
        const fs::path out = dir / ("out" + std::to_string(n));
        const auto result = extractArchive(archive, out, c.limits);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->kind, c.kind) << c.name << ": " << result->detail;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        EXPECT_FALSE(fs::exists(outside)) << c.name;
    }

    // Not an archive, or one cut short.
    const fs::path garbage = dir / "garbage.tar.gz";
    std::ofstream(garbage) << "this is not a tar archive at all, not even close";
    EXPECT_EQ(extractArchive(garbage, dir / "g")->kind, PackageError::Kind::damaged);
    const fs::path whole = dir / "whole.tar.gz";
    writeTar(whole, {{"lodra/bin/lodra", Type::file, std::string(200000, 'z')}});
    const std::string bytes = readFile(whole);
    const fs::path cut = dir / "cut.tar.gz";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_EQ(extractArchive(cut, dir / "c")->kind, PackageError::Kind::damaged);
    EXPECT_FALSE(fs::exists(dir / "c"));
}

TEST(UpdateArchive, ModesAreNormalisedAndAHardLinkToALinkIsALinkOfItsOwn)
{
    TempDir dir;
    const fs::path archive = dir / "package.tar.gz";
    writeTar(archive, {
                          {"lodra/", Type::folder, "", 0777},
                          {"lodra/bin/", Type::folder, "", 02777},
                          {"lodra/bin/lodra", Type::file, "#!/bin/sh\n", 06777},
                          {"lodra/share/lodra/package-info", Type::file, "version=0.3.0\n", 0666},
                          {"lodra/share/lodra/notes", Type::file, "x", 01640},
                          {"lodra/lib/lodra/libx.so.1", Type::file, "library", 0464},
                          {"lodra/lib/lodra/libx.so", Type::symlink, "libx.so.1"},
                          {"lodra/lib/lodra/libx.so.again", Type::hardlink, "lodra/lib/lodra/libx.so"},
                          {"lodra/lib/lodra/top", Type::symlink, "../.."},
                          {"lodra/lib/top", Type::hardlink, "lodra/lib/lodra/top"}, // still inside from there
                      });
    const fs::path out = dir / "unpacked";
    const auto failed = extractArchive(archive, out);
    ASSERT_EQ(failed, std::nullopt) << failed->detail;
    const fs::path root = out / "lodra";

    // Nobody but the owner may write; no set-ID or sticky bit survives.
    const std::pair<const char*, unsigned> modes[] = {
        {"", 0755}, {"bin", 0755}, {"bin/lodra", 0755}, {"share/lodra/package-info", 0644},
        {"share/lodra/notes", 0640}, {"lib/lodra/libx.so.1", 0644},
    };
    for (const auto& [path, mode] : modes) {
        struct stat st{};
        ASSERT_EQ(::lstat((root / path).c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
    // The hard links to links are links with the same target.
    EXPECT_TRUE(fs::is_symlink(root / "lib/lodra/libx.so.again"));
    EXPECT_EQ(fs::read_symlink(root / "lib/lodra/libx.so.again"), fs::path("libx.so.1"));
    EXPECT_EQ(readFile(root / "lib/lodra/libx.so.again"), "library");
    EXPECT_EQ(fs::read_symlink(root / "lib/top"), fs::path("../.."));
    EXPECT_EQ(fs::canonical(root / "lib/top"), fs::canonical(out));
    // Inside the archive, but not inside the package, which is installed
    // alone: "lib/top" would lead to the folder above the install.
    EXPECT_EQ(checkPackageLinks(out), std::nullopt);
    const auto leaking = checkPackageLinks(root);
    ASSERT_TRUE(leaking);
    EXPECT_EQ(leaking->kind, PackageError::Kind::unsafeEntry);
    EXPECT_NE(leaking->detail.find("lib/top -> ../.."), std::string::npos) << leaking->detail;
}

TEST(UpdateArchive, SparseEntriesCountWithTheirHoles)
{
    TempDir dir;
    std::string content(40000, '\0');
    content.replace(0, 4, "head");
    content.replace(39990, 10, "tail-bytes");
    const fs::path archive = dir / "sparse.tar.gz";
    writeTar(archive, {{"lodra/data", Type::file, content, 0644, -1, {{0, 4}, {39990, 10}}}});
    {
        // The archive keeps only the two stretches.
        struct archive* a = archive_read_new();
        archive_read_support_format_tar(a);
        archive_read_support_filter_gzip(a);
        ASSERT_EQ(archive_read_open_filename(a, archive.c_str(), 10240), ARCHIVE_OK);
        archive_entry* entry = nullptr;
        ASSERT_EQ(archive_read_next_header(a, &entry), ARCHIVE_OK);
        EXPECT_EQ(archive_entry_sparse_reset(entry), 2);
        EXPECT_EQ(archive_entry_size(entry), 40000);
        archive_read_free(a);
    }
    ASSERT_EQ(extractArchive(archive, dir / "whole", {40000, 10}), std::nullopt);
    EXPECT_EQ(readFile(dir / "whole/lodra/data"), content);
    EXPECT_EQ(extractArchive(archive, dir / "over", {39999, 10})->kind, PackageError::Kind::tooLarge);
    EXPECT_FALSE(fs::exists(dir / "over"));
}

TEST(UpdatePackage, TheArchiveMustHoldTheVersionTheFeedAnnounced)
{
    TempDir dir;
    const fs::path root = dir / "lodra";
    fs::create_directories(root / "share/lodra");
    std::ofstream(root / "share/lodra/package-info") << "name=Lodra\nversion=0.3.0\n";
    EXPECT_EQ(packageVersion(root), "0.3.0");

    struct Case {
        const char* announced;
        const char* running;
        std::optional<PackageError::Kind> refused;
    };
    const Case cases[] = {
        {"0.3.0", "0.2.0", std::nullopt},
        {"9.9.9", "0.2.0", PackageError::Kind::unsafeEntry}, // a feed naming a version it does not deliver
        {"0.2.9", "0.2.0", PackageError::Kind::unsafeEntry},
        {"0.3.0", "0.3.0", PackageError::Kind::unsafeEntry}, // not newer than the running one
        {"0.3.0", "0.4.0", PackageError::Kind::unsafeEntry},
    };
    for (const Case& c : cases) {
        const auto result = checkPackageVersion(root, c.announced, c.running);
        EXPECT_EQ(result ? std::optional(result->kind) : std::nullopt, c.refused) << c.announced << " over " << c.running;
    }

    // No version to be found: a link in the file's place, or no file.
    fs::rename(root / "share/lodra/package-info", dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", root / "share/lodra/package-info");
    EXPECT_EQ(packageVersion(root), std::nullopt);
    EXPECT_EQ(checkPackageVersion(root, "0.3.0", "0.2.0")->kind, PackageError::Kind::damaged);
    fs::remove(root / "share/lodra/package-info");
    EXPECT_EQ(checkPackageVersion(root, "0.3.0", "0.2.0")->kind, PackageError::Kind::damaged);
}

namespace {

void writePackage(const fs::path& folder, const std::string& version)
{
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "share/lodra");
    std::ofstream(folder / "bin/lodra") << version;
    std::ofstream(folder / "share/lodra/package-info") << "version=" << version << "\n";
}

// Everything under `folder`, each path with its kind and content; empty
// when there is no folder.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(folder).string();
        if (it->is_symlink())
            out[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[name] = "folder";
        else
            out[name] = readFile(it->path());
    }
    return out;
}

// The folders of a swap: the install, "<install>.old", the new version
// unpacked beside them, and the data folder that records a swap under way.
struct SwapFolders {
    explicit SwapFolders(const TempDir& dir)
        : installed(dir / "opt/lodra")
        , aside(dir / "opt/lodra.old")
        , replacement(dir / "opt/.lodra.update/unpacked/lodra-0.3.0")
        , records(dir / "data/Lodra")
    {
    }
    fs::path installed;
    fs::path aside;
    fs::path replacement;
    fs::path records;
};

// What a swap on a file system without an atomic exchange leaves when it is
// killed after its first rename (no install, the old one beside it), or,
// with `secondRenameDone`, after its second (the new install, the old one
// still beside it).
void cutSwap(const SwapFolders& f, bool secondRenameDone)
{
    ASSERT_TRUE(exchangeFolders(f.installed, f.replacement, f.records, {false, [] { return false; }}));
    ASSERT_FALSE(fs::exists(f.installed));
    if (secondRenameDone)
        fs::rename(f.replacement, f.installed);
}

} // namespace

// After a swap cut off by a kill, the next start puts back or removes only
// what that swap set aside, as its record says; anything else named
// "<install>.old" stays as it is, and so does the folder the program runs
// from. The start is made from the install, or from
// "<install>.old/bin/lodra" (where the launcher turns when the install is
// missing).
TEST(UpdateSwap, OnlyWhatASwapSetAsideIsPutBackOrRemoved)
{
    struct Case {
        const char* name;
        std::function<void(const SwapFolders&)> prepare;
        bool fromAside;
        bool asideKept;
        bool installedKept;
        const char* installedVersion; // afterwards; nullptr: no install
    };
    const auto cutAfterSecondRename = [](const SwapFolders& f) {
        writePackage(f.installed, "0.2.0");
        cutSwap(f, true);
    };
    const std::vector<Case> cases = {
        {"a folder of the user's beside a whole install",
         [](const SwapFolders& f) {
             writePackage(f.installed, "0.3.0");
             fs::create_directories(f.aside / "photos");
             std::ofstream(f.aside / "NOTES.txt") << "mine";
             std::ofstream(f.aside / "photos/a.jpg") << "jpeg";
         },
         false, true, true, "0.3.0"},
        {"another copy of the program beside a whole install, started from there",
         [](const SwapFolders& f) {
             writePackage(f.installed, "0.3.0");
             writePackage(f.aside, "0.2.0");
             std::ofstream(f.aside / "NOTES.txt") << "mine";
         },
         true, true, true, "0.3.0"},
        {"a copy of the program beside a folder of the user's, started from the copy",
         [](const SwapFolders& f) {
             fs::create_directories(f.installed);
             std::ofstream(f.installed / "notes.txt") << "mine";
             writePackage(f.aside, "0.2.0");
         },
         true, true, true, nullptr},
        {"a copy set aside by another swap than the install's",
         [](const SwapFolders& f) {
             writePackage(f.installed, "0.2.0");
             cutSwap(f, true);
             fs::remove_all(f.installed); // installed again by hand since
             writePackage(f.installed, "0.3.0");
         },
         false, true, true, "0.3.0"},
        {"the copy a swap set aside, the install missing, started from the copy",
         [](const SwapFolders& f) {
             writePackage(f.installed, "0.2.0");
             cutSwap(f, false);
         },
         true, false, false, "0.2.0"},
        {"the same, its record open to others' writing",
         [](const SwapFolders& f) {
             writePackage(f.installed, "0.2.0");
             cutSwap(f, false);
             fs::permissions(f.records / "update-swap", fs::perms::others_write, fs::perm_options::add);
         },
         true, true, true, nullptr},
        {"the same, in a folder open to others' writing",
         [](const SwapFolders& f) {
             writePackage(f.installed, "0.2.0");
             cutSwap(f, false);
             fs::permissions(f.records, fs::perms::group_write, fs::perm_options::add);
         },
         true, true, true, nullptr},
        {"the copy a swap set aside beside the install it put in", cutAfterSecondRename, false, false, false, "0.3.0"},
        {"the same, with the program running from the copy", cutAfterSecondRename, true, true, true, "0.3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SwapFolders f(dir);
        writePackage(f.replacement, "0.3.0");
        c.prepare(f);
        const auto installedBefore = snapshot(f.installed);
        const auto asideBefore = snapshot(f.aside);

        if (c.fromAside) {
            const auto again = restoreInterruptedInstall(f.aside / "bin/lodra", f.records);
            EXPECT_EQ(again.has_value(), !c.asideKept && c.installedVersion);
            if (again)
                EXPECT_EQ(*again, f.installed / "bin/lodra");
        } else {
            recoverInterruptedSwap(f.installed, f.records);
        }
        if (c.asideKept)
            EXPECT_EQ(snapshot(f.aside), asideBefore);
        else
            EXPECT_FALSE(fs::exists(f.aside));
        if (c.installedKept)
            EXPECT_EQ(snapshot(f.installed), installedBefore);
        EXPECT_EQ(packageVersion(f.installed), c.installedVersion ? std::optional<std::string>(c.installedVersion) : std::nullopt);
        EXPECT_TRUE(c.installedKept || !fs::exists(f.installed / ".lodra-swap")) << "the swap's marker is left";
        EXPECT_TRUE(c.asideKept || !fs::exists(f.records / "update-swap")) << "the swap's record is left";
    }
}

// A copy the user made of the install, kept beside it as "<install>.old",
// is never taken for what a swap set aside, whatever marker it carries:
// one the install kept after its swap was over, or one no swap of this
// user wrote. Each case ends with the user's copy made and one more start.
TEST(UpdateSwap, TheUsersOwnCopyIsKeptWhateverMarkerItCarries)
{
    struct Case {
        const char* name;
        // Leaves the install as it stands when the user copies it.
        std::function<void(const SwapFolders&)> prepare;
    };
    // A swap killed after its last rename, before it took its marker out
    // of the install.
    const auto killedBeforeItsLastStep = [](const SwapFolders& f) {
        writePackage(f.installed, "0.2.0");
        cutSwap(f, true);
        fs::rename(f.aside, f.replacement);
    };
    const std::vector<Case> cases = {
        {"the install kept the marker of a swap killed before its last step; copied at once",
         killedBeforeItsLastStep},
        {"the same, copied after a start",
         [&](const SwapFolders& f) {
             killedBeforeItsLastStep(f);
             recoverInterruptedSwap(f.installed, f.records);
             EXPECT_FALSE(fs::exists(f.installed / ".lodra-swap"));
         }},
        {"a marker no swap wrote",
         [](const SwapFolders& f) {
             writePackage(f.installed, "0.3.0");
             std::ofstream(f.installed / ".lodra-swap") << "swap=0123456789abcdef0123456789abcdef\nversion=0.3.0\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SwapFolders f(dir);
        writePackage(f.replacement, "0.3.0");
        c.prepare(f);
        ASSERT_TRUE(isCompletePackage(f.installed));
        ASSERT_FALSE(fs::exists(f.aside));

        // The user's backup, with a note of theirs in it.
        fs::copy(f.installed, f.aside, fs::copy_options::recursive);
        std::ofstream(f.aside / "NOTES.txt") << "my backup";
        const auto asideBefore = snapshot(f.aside);
        recoverInterruptedSwap(f.installed, f.records);
        EXPECT_EQ(snapshot(f.aside), asideBefore);
        EXPECT_EQ(packageVersion(f.installed), "0.3.0");
        // Nor does a start from the copy put it anywhere.
        EXPECT_EQ(restoreInterruptedInstall(f.aside / "bin/lodra", f.records), std::nullopt);
        EXPECT_EQ(snapshot(f.aside), asideBefore);
    }
}

// A swap record that is there but not believed (another user could have
// written it) decides nothing, and so it clears nothing either: every
// marker stays where the swap put it, whichever folder the program starts
// from. Once the record is the user's own again, the next start finishes
// what the swap left.
TEST(UpdateSwap, AnUntrustedRecordLeavesEveryMarkerWhereItIs)
{
    struct Spoil {
        const char* name;
        std::function<void(const SwapFolders&)> spoil;
        std::function<void(const SwapFolders&)> mend;
    };
    const auto file = [](const SwapFolders& f) { return f.records / "update-swap"; };
    std::vector<Spoil> spoils = {
        {"a link to a record of the same words",
         [&](const SwapFolders& f) {
             fs::rename(file(f), f.records.parent_path() / "elsewhere");
             fs::create_symlink(f.records.parent_path() / "elsewhere", file(f));
         },
         [&](const SwapFolders& f) {
             fs::remove(file(f));
             fs::rename(f.records.parent_path() / "elsewhere", file(f));
         }},
        {"garbage",
         [&](const SwapFolders& f) {
             fs::rename(file(f), f.records.parent_path() / "kept");
             std::ofstream(file(f), std::ios::binary) << std::string("\x7f\x01swap\n=\0\xff", 10);
             fs::permissions(file(f), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
         },
         [&](const SwapFolders& f) { fs::rename(f.records.parent_path() / "kept", file(f)); }},
        {"open to others' writing",
         [&](const SwapFolders& f) { fs::permissions(file(f), fs::perms::others_write, fs::perm_options::add); },
         [&](const SwapFolders& f) { fs::permissions(file(f), fs::perms::others_write, fs::perm_options::remove); }},
        {"open to the group's writing",
         [&](const SwapFolders& f) { fs::permissions(file(f), fs::perms::group_write, fs::perm_options::add); },
         [&](const SwapFolders& f) { fs::permissions(file(f), fs::perms::group_write, fs::perm_options::remove); }},
        {"in a folder open to others' writing",
         [](const SwapFolders& f) { fs::permissions(f.records, fs::perms::others_write, fs::perm_options::add); },
         [](const SwapFolders& f) { fs::permissions(f.records, fs::perms::others_write, fs::perm_options::remove); }},
    };
    if (::geteuid() == 0) {
        spoils.push_back({"another user's",
                          [&](const SwapFolders& f) { ASSERT_EQ(::chown(file(f).c_str(), 65534, 65534), 0); },
                          [&](const SwapFolders& f) { ASSERT_EQ(::chown(file(f).c_str(), 0, 0), 0); }});
        spoils.push_back({"in a folder of another user's",
                          [](const SwapFolders& f) { ASSERT_EQ(::chown(f.records.c_str(), 65534, 65534), 0); },
                          [](const SwapFolders& f) { ASSERT_EQ(::chown(f.records.c_str(), 0, 0), 0); }});
    }
    for (const Spoil& s : spoils) {
        for (const bool secondRenameDone : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (secondRenameDone ? ", cut after the second rename" : ", cut after the first rename"));
            TempDir dir;
            const SwapFolders f(dir);
            writePackage(f.installed, "0.2.0");
            writePackage(f.replacement, "0.3.0");
            cutSwap(f, secondRenameDone);
            ASSERT_TRUE(fs::exists(f.aside / ".lodra-swap"));
            ASSERT_EQ(fs::exists(f.installed / ".lodra-swap"), secondRenameDone);
            s.spoil(f);
            const auto installedBefore = snapshot(f.installed);
            const auto asideBefore = snapshot(f.aside);

            // Starts from the copy (the launcher's fallback; the updater
            // then takes that copy for the install) and from the install.
            EXPECT_EQ(restoreInterruptedInstall(f.aside / "bin/lodra", f.records), std::nullopt);
            EXPECT_EQ(recoverInterruptedSwap(f.aside, f.records), SwapRecovery::nothing);
            EXPECT_EQ(recoverInterruptedSwap(f.installed, f.records), SwapRecovery::leftAlone);
            EXPECT_EQ(snapshot(f.aside), asideBefore);
            EXPECT_EQ(snapshot(f.installed), installedBefore);

            s.mend(f);
            if (secondRenameDone) {
                EXPECT_EQ(recoverInterruptedSwap(f.installed, f.records), SwapRecovery::removedAside);
                EXPECT_EQ(packageVersion(f.installed), "0.3.0");
            } else {
                EXPECT_EQ(restoreInterruptedInstall(f.aside / "bin/lodra", f.records), f.installed / "bin/lodra");
                EXPECT_EQ(packageVersion(f.installed), "0.2.0");
            }
            EXPECT_FALSE(fs::exists(f.aside));
            EXPECT_FALSE(fs::exists(f.installed / ".lodra-swap"));
            EXPECT_FALSE(fs::exists(f.records / "update-swap"));
        }
    }
}

// A program started from the copy a swap set aside, which cannot take that
// copy away (it runs from it), takes the copy for its install: the swap's
// marker in it stays, so a later start from the install still finishes the
// swap.
TEST(UpdateSwap, AStartFromTheSetAsideCopyKeepsItsMarker)
{
    TempDir dir;
    const SwapFolders f(dir);
    writePackage(f.installed, "0.2.0");
    writePackage(f.replacement, "0.3.0");
    cutSwap(f, true);
    const auto asideBefore = snapshot(f.aside);
    const fs::path program = f.aside / "bin/lodra";
    EXPECT_EQ(restoreInterruptedInstall(program, f.records), std::nullopt);
    EXPECT_EQ(recoverInterruptedSwap(f.aside, f.records, program), SwapRecovery::nothing);
    EXPECT_EQ(snapshot(f.aside), asideBefore);

    EXPECT_EQ(recoverInterruptedSwap(f.installed, f.records, dir / "elsewhere/bin/lodra"), SwapRecovery::removedAside);
    EXPECT_FALSE(fs::exists(f.aside));
    EXPECT_EQ(packageVersion(f.installed), "0.3.0");
    EXPECT_FALSE(fs::exists(f.installed / ".lodra-swap"));
    EXPECT_FALSE(fs::exists(f.records / "update-swap"));
}

// The next swap repairs what a cut one left, then swaps.
TEST(UpdateSwap, ASwapCutBetweenItsRenamesIsRepairedByTheNext)
{
    TempDir dir;
    const SwapFolders f(dir);
    writePackage(f.installed, "0.2.0");
    writePackage(f.replacement, "0.3.0");
    cutSwap(f, false);
    ASSERT_EQ(exchangeFolders(f.installed, f.replacement, f.records, {false, {}}), std::nullopt);
    EXPECT_EQ(readFile(f.installed / "bin/lodra"), "0.3.0");
    EXPECT_EQ(readFile(f.replacement / "bin/lodra"), "0.2.0");
    EXPECT_FALSE(fs::exists(f.aside));
    EXPECT_FALSE(fs::exists(f.installed / ".lodra-swap"));
    EXPECT_FALSE(fs::exists(f.records / "update-swap"));

    // A start from anywhere but "<install>.old/bin" does nothing for it.
    cutSwap(f, false);
    EXPECT_EQ(restoreInterruptedInstall(dir / "elsewhere/bin/lodra", f.records), std::nullopt);
    EXPECT_EQ(restoreInterruptedInstall(dir / "opt/lodra.old/lodra", f.records), std::nullopt);
    EXPECT_FALSE(fs::exists(f.installed));
}

namespace {

// A file or folder by its identity, which a rename keeps.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
    auto operator<=>(const Identity&) const = default;
};

std::optional<Identity> identityOf(const fs::path& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// One flush a swap asked for: what it flushed (and where that was at the
// time), and how far the swap had moved its two folders by then.
struct FlushSeen {
    Identity what;
    std::string where;
    bool nothingMoved; // the install and the new version where they were before the swap
    bool allMoved;     // the new version in the install's place
};

} // namespace

// Before a swap moves anything, every file and folder of the new version is
// on the disk (a power cut soon after would otherwise leave files of the
// right size full of zeros in the install), and so are the markers and the
// install folder that holds its marker; after the moves, the folders whose
// entries they changed. A flush that fails stops the swap before anything
// moves. Through either way of swapping, and after repairing a swap that a
// kill cut off.
TEST(UpdateSwap, WhatMovesInIsOnTheDiskBeforeAnythingMovesAndEachMoveAfter)
{
    struct Case {
        const char* name;
        bool atomicExchange;
        bool cutSwapFirst;
    };
    const Case cases[] = {
        {"one atomic exchange (or two renames where the file system has none)", true, false},
        {"two renames", false, false},
        {"two renames after putting back what a cut swap set aside", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SwapFolders f(dir);
        writePackage(f.installed, "0.2.0");
        writePackage(f.replacement, "0.3.0");
        // A package's shapes: nested folders, an empty one, a library with a
        // link to it, a hard link, an executable.
        fs::create_directories(f.replacement / "lib/qml/QtQuick/Controls/impl");
        fs::create_directories(f.replacement / "share/lodra/empty");
        std::ofstream(f.replacement / "lib/libnerova-engines.so") << std::string(70000, 'x');
        fs::create_symlink("libnerova-engines.so", f.replacement / "lib/libnerova-engines.so.1");
        std::ofstream(f.replacement / "lib/qml/QtQuick/Controls/impl/qmldir") << "module QtQuick.Controls.impl\n";
        fs::create_hard_link(f.replacement / "lib/libnerova-engines.so", f.replacement / "lib/hardlinked.so");
        fs::permissions(f.replacement / "bin/lodra", fs::perms::owner_all, fs::perm_options::replace);

        std::optional<Identity> putBack;
        if (c.cutSwapFirst) {
            // A swap cut between its renames by a kill: the install is
            // missing and set aside; the next swap puts it back first.
            writePackage(dir / "opt/older", "0.3.0");
            ASSERT_TRUE(exchangeFolders(f.installed, dir / "opt/older", f.records, {false, [] { return false; }}));
            ASSERT_FALSE(fs::exists(f.installed));
            putBack = identityOf(f.aside);
        }
        const Identity oldVersion = *identityOf(c.cutSwapFirst ? f.aside : f.installed);
        const Identity newVersion = *identityOf(f.replacement);
        std::set<Identity> tree{newVersion};
        for (const auto& entry : fs::recursive_directory_iterator(f.replacement))
            if (!entry.is_symlink())
                tree.insert(*identityOf(entry.path()));
        std::set<Identity> parents{*identityOf(f.installed.parent_path()), *identityOf(f.replacement.parent_path())};

        std::vector<FlushSeen> flushes;
        SwapSteps steps{c.atomicExchange, {}, [&](int fd) {
                            struct stat st{};
                            EXPECT_EQ(::fstat(fd, &st), 0);
                            std::error_code ec;
                            const fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
                            flushes.push_back({{st.st_dev, st.st_ino},
                                               where.string(),
                                               identityOf(f.installed) == oldVersion
                                                   && identityOf(f.replacement) == newVersion,
                                               identityOf(f.installed) == newVersion});
                            return ::fsync(fd);
                        }};
        ASSERT_EQ(exchangeFolders(f.installed, f.replacement, f.records, steps), std::nullopt);
        ASSERT_EQ(readFile(f.installed / "bin/lodra"), "0.3.0");

        const auto flushedWhile = [&](const Identity& what, bool FlushSeen::*moment) {
            return std::any_of(flushes.begin(), flushes.end(),
                               [&](const FlushSeen& seen) { return seen.what == what && seen.*moment; });
        };
        for (const auto& entry : fs::recursive_directory_iterator(f.installed)) {
            if (entry.is_symlink() || entry.path().filename() == ".lodra-swap")
                continue;
            EXPECT_TRUE(flushedWhile(*identityOf(entry.path()), &FlushSeen::nothingMoved))
                << entry.path() << " was not flushed before the swap moved anything";
        }
        EXPECT_TRUE(flushedWhile(newVersion, &FlushSeen::nothingMoved)) << "the new version's folder";
        for (const Identity& parent : parents)
            EXPECT_TRUE(flushedWhile(parent, &FlushSeen::allMoved)) << "a folder a rename changed, after the moves";
        if (!c.atomicExchange) {
            // The two renames' markers, and the install's folder that holds
            // its own, were on the disk before the first rename.
            for (const fs::path& folder : {f.installed, f.replacement}) {
                EXPECT_TRUE(std::any_of(flushes.begin(), flushes.end(), [&](const FlushSeen& seen) {
                    return seen.where.ends_with("/.lodra-swap") && seen.nothingMoved
                        && fs::path(seen.where).parent_path().filename() == folder.filename();
                })) << "the marker in " << folder;
            }
            EXPECT_TRUE(flushedWhile(oldVersion, &FlushSeen::nothingMoved)) << "the install's folder, with its marker";
        }
        if (putBack) {
            // The folder put back was flushed in its place before this swap
            // went on (its parent, whose entries the rename changed).
            EXPECT_TRUE(std::any_of(flushes.begin(), flushes.end(), [&](const FlushSeen& seen) {
                return parents.contains(seen.what) && seen.nothingMoved;
            })) << "the folder put back";
        }
        // Nothing of the new version was left unflushed whatever the walk's
        // order: every file and folder found before the swap was flushed.
        for (const Identity& what : tree)
            EXPECT_TRUE(flushedWhile(what, &FlushSeen::nothingMoved));
    }

    // A flush that fails (a disk that reports an error) stops the swap before
    // anything moves.
    for (const bool atomicExchange : {true, false}) {
        SCOPED_TRACE(atomicExchange ? "a failed flush, atomic exchange" : "a failed flush, two renames");
        TempDir dir;
        const SwapFolders f(dir);
        writePackage(f.installed, "0.2.0");
        writePackage(f.replacement, "0.3.0");
        const Identity program = *identityOf(f.replacement / "bin/lodra");
        SwapSteps steps{atomicExchange, {}, [&](int fd) {
                            struct stat st{};
                            if (::fstat(fd, &st) == 0 && Identity{st.st_dev, st.st_ino} == program) {
                                errno = EIO;
                                return -1;
                            }
                            return ::fsync(fd);
                        }};
        const auto failed = exchangeFolders(f.installed, f.replacement, f.records, steps);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind, PackageError::Kind::fileSystem);
        EXPECT_NE(failed->detail.find("bin/lodra"), std::string::npos) << failed->detail;
        EXPECT_EQ(readFile(f.installed / "bin/lodra"), "0.2.0");
        EXPECT_EQ(readFile(f.replacement / "bin/lodra"), "0.3.0");
        EXPECT_FALSE(fs::exists(f.aside));
        EXPECT_FALSE(fs::exists(f.installed / ".lodra-swap"));
        EXPECT_FALSE(fs::exists(f.records / "update-swap"));
    }
}

TEST(UpdateArchive, ExchangeSwapsTheInstalledAndTheNewFolder)
{
    TempDir dir;
    fs::create_directories(dir / "lodra/bin");
    fs::create_directories(dir / ".lodra.update/unpacked/bin");
    std::ofstream(dir / "lodra/bin/lodra") << "old";
    std::ofstream(dir / ".lodra.update/unpacked/bin/lodra") << "new";
    ASSERT_EQ(exchangeFolders(dir / "lodra", dir / ".lodra.update/unpacked", dir / "data"), std::nullopt);
    EXPECT_EQ(readFile(dir / "lodra/bin/lodra"), "new");
    EXPECT_EQ(readFile(dir / ".lodra.update/unpacked/bin/lodra"), "old");
    EXPECT_EQ(exchangeFolders(dir / "missing", dir / "lodra", dir / "data")->kind, PackageError::Kind::fileSystem);
    EXPECT_EQ(readFile(dir / "lodra/bin/lodra"), "new");
}

TEST(UpdateSignature, ThePublishersOpenSslRecipeProducesWhatTheAppChecks)
{
    // README: the key made with openssl, the archive signed with pkeyutl,
    // the public key as the last 32 bytes of its DER form in base64.
    TempDir dir;
    const std::string d = dir.path().string();
    std::ofstream(dir / "archive", std::ios::binary) << std::string(300000, 'q') << "end";
    const std::string script = "cd '" + d + "' && openssl genpkey -algorithm ed25519 -out k.pem 2>/dev/null"
                               " && openssl pkeyutl -sign -rawin -inkey k.pem -in archive | base64 -w0 > sig"
                               " && openssl pkey -in k.pem -pubout -outform DER | tail -c 32 | base64 > pub";
    LODRA_REQUIRE(std::system(script.c_str()) == 0, "openssl with Ed25519");
    auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    };
    const auto key = decodePublicKey(trimmed(readFile(dir / "pub")));
    ASSERT_TRUE(key);
    EXPECT_EQ(verifyFileSignature(dir / "archive", trimmed(readFile(dir / "sig")), *key), std::nullopt);
}
