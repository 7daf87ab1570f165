// The engines' module as the application reaches it: found beside
// libnerova.so, one copy whether linked or opened, and a typed error when it
// cannot be opened.
#include "Nerova/core/error.h"
#include "Nerova/core/module_file.h"
#include "Nerova/engines/native_engines.h"
#include "support/damaged_module.h"
#include "support/test_env.h"

#include <elf.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <vector>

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

// An install cut off midway: the module is not opened (a module cut short
// would be mapped, and the process die of SIGBUS when it touched what the
// file does not hold), and the error says which file and what is wrong.
TEST(NativeEngines, ADamagedModuleIsATypedErrorNotACrash)
{
    lodra::test::TempDir dir;
    const fs::path module = dir / "libnerova-engines.so";
    struct Case {
        lodra::test::ModuleDamage damage;
        const char* detailHas;
    };
    for (const Case& c : {Case{lodra::test::ModuleDamage::missing, "No such file"},
                          Case{lodra::test::ModuleDamage::empty, "is empty"},
                          Case{lodra::test::ModuleDamage::cutShort, "is cut short (4096 of "},
                          Case{lodra::test::ModuleDamage::anotherLibrary, "is not Nerova's engines module"}}) {
        lodra::test::placeDamagedModule(nativeEnginesModule(), module, c.damage);
        try {
            openNativeEngines(module);
            ADD_FAILURE() << c.detailHas << ": opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), ErrorReason::enginesModuleUnavailable) << e.what();
            EXPECT_NE(e.detail().find(c.detailHas), std::string::npos) << e.detail();
            EXPECT_NE(e.detail().find("libnerova-engines.so"), std::string::npos) << e.detail();
        }
    }
}

// What is checked before a library goes to the loader: a regular file, an
// ELF shared library for this machine, and everything its headers place in
// the file inside it.
TEST(ModuleFile, OnlyAWholeLibraryForThisMachinePasses)
{
    const fs::path real = nativeEnginesModule().parent_path() / "libnerova.so";
    EXPECT_FALSE(moduleFileFault(real)) << moduleFileFault(real)->detail;
    EXPECT_FALSE(moduleFileFault(nativeEnginesModule()));

    lodra::test::TempDir dir;
    std::ifstream in(real, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header{};
    ASSERT_GE(whole.size(), sizeof header);
    std::memcpy(&header, whole.data(), sizeof header);
    ASSERT_GT(header.e_shoff, 0u);
    auto patched = [&](std::size_t offset, const void* bytes, std::size_t size) {
        std::string copy = whole;
        copy.replace(offset, size, static_cast<const char*>(bytes), size);
        return copy;
    };
    const std::uint16_t arm = EM_AARCH64;
    const std::uint16_t executable = ET_EXEC;
    struct Case {
        const char* name;
        std::string bytes;
        const char* detailHas;
    };
    const std::vector<Case> cases = {
        {"a text file", "not a library at all\n", "is cut short"},
        {"no ELF header", std::string(8192, 'x'), "is not a shared library (no ELF header)"},
        {"for another machine", patched(offsetof(Elf64_Ehdr, e_machine), &arm, sizeof arm),
         "for another kind of computer"},
        {"a program, not a library", patched(offsetof(Elf64_Ehdr, e_type), &executable, sizeof executable),
         "is not a shared library"},
        // Every segment whole, the section headers at the end cut off.
        {"the section headers cut off", whole.substr(0, header.e_shoff + header.e_shentsize), "is cut short"},
        {"cut short by one byte", whole.substr(0, whole.size() - 1), "is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "libcase.so";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto fault = moduleFileFault(file);
        ASSERT_TRUE(fault);
        EXPECT_FALSE(fault->missing);
        EXPECT_NE(fault->detail.find(c.detailHas), std::string::npos) << fault->detail;
    }

    // A folder or a FIFO in its place is refused without being read.
    fs::create_directories(dir / "libfolder.so");
    ASSERT_TRUE(moduleFileFault(dir / "libfolder.so"));
    EXPECT_NE(moduleFileFault(dir / "libfolder.so")->detail.find("not a regular file"), std::string::npos);
    ASSERT_EQ(::mkfifo((dir / "libfifo.so").c_str(), 0600), 0);
    ASSERT_TRUE(moduleFileFault(dir / "libfifo.so"));
    const auto missing = moduleFileFault(dir / "libnone.so");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->missing);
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
