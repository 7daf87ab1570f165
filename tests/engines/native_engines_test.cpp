// The engines' module as the application reaches it: found beside
// libnerova.so, one copy whether linked or opened, and a typed error when it
// cannot be opened.
#include "Nerova/core/error.h"
#include "Nerova/engines/native_engines.h"
#include "support/test_env.h"

#include <fstream>
#include <stop_token>

#include <gtest/gtest.h>

using namespace nerova;
namespace fs = std::filesystem;

TEST(NativeEngines, TheModuleBesideLibnerovaIsTheOneLinked)
{
    const fs::path module = nativeEnginesModule();
    EXPECT_EQ(module.filename(), "libnerova-engines.so");
    EXPECT_TRUE(fs::exists(module.parent_path() / "libnerova.so")) << module;
    // This test links the module: opening it finds that copy, not another.
    EXPECT_EQ(&nativeEngines(), nerovaEnginesModule());
    EXPECT_EQ(&openNativeEngines(module), nerovaEnginesModule());
}

TEST(NativeEngines, AModuleThatCannotBeOpenedIsATypedError)
{
    lodra::test::TempDir dir;
    const fs::path notALibrary = dir / "libnerova-engines.so";
    std::ofstream(notALibrary) << "not a shared object\n";
    const fs::path libnerova = nativeEnginesModule().parent_path() / "libnerova.so";
    struct Case {
        fs::path file;
        const char* detailHas;
    };
    for (const Case& c : {Case{dir / "missing" / "libnerova-engines.so", "No such file"},
                          Case{notALibrary, "libnerova-engines.so"},
                          Case{libnerova, "is not Nerova's engines module"}}) {
        try {
            openNativeEngines(c.file);
            ADD_FAILURE() << c.file << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), ErrorReason::enginesModuleUnavailable) << e.what();
            EXPECT_NE(e.detail().find(c.detailHas), std::string::npos) << e.detail();
        }
    }
}

TEST(NativeEngines, TheDeferredDownloaderReachesTheModulesOnItsFirstDownload)
{
    lodra::test::TempDir dir;
    const auto downloader = deferredModelDownloader(dir.path(), "ggerganov/whisper.cpp", 1);
    SpeechModelDescriptor descriptor;
    descriptor.id = SpeechModelID("whisper-base");
    descriptor.variant = "whisper-base";
    descriptor.sourceFiles = std::vector<std::string>{"ggml-base.bin"};
    // A download stopped before it starts is cancelled by the module's
    // downloader, without a request.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(downloader->download(descriptor, [](double) {}, stop.get_token()), DownloadCancelled);
}
