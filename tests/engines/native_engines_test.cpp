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

#include <algorithm>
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

// The error carries the fault as values (the file's name, the fault, the
// lengths of a file cut short) for the application to word, and the path
// and the system's text for the log.
TEST(NativeEngines, AModuleThatCannotBeOpenedIsATypedError)
{
    lodra::test::TempDir dir;
    const fs::path notALibrary = dir / "libnerova-engines.so";
    std::ofstream(notALibrary) << "not a shared object\n";
    const fs::path libnerova = nativeEnginesModule().parent_path() / "libnerova.so";
    struct Case {
        fs::path file;
        ModuleFault fault;
        const char* detailHas;
    };
    for (const Case& c : {Case{dir / "missing" / "libnerova-engines.so", ModuleFault::missing, "No such file"},
                          Case{notALibrary, ModuleFault::cutShort, "is cut short (20 of 64 bytes)"},
                          Case{libnerova, ModuleFault::noInterfaceStamp, "carries no interface stamp"}}) {
        SCOPED_TRACE(c.file);
        try {
            openNativeEngines(c.file);
            ADD_FAILURE() << c.file << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), ErrorReason::enginesModuleUnavailable) << e.what();
            EXPECT_NE(e.detail().find(c.detailHas), std::string::npos) << e.detail();
            EXPECT_NE(e.detail().find(c.file.string()), std::string::npos) << e.detail();
            const auto fault = moduleFaultFromArgs(e.args());
            ASSERT_TRUE(fault) << e.what();
            EXPECT_EQ(fault->fault, c.fault) << e.what();
            EXPECT_EQ(fault->file, c.file.filename().string());
        }
    }
}

// An install cut off midway, or one that mixes two builds: the module is not
// opened (a module cut short would be mapped, and the process die of SIGBUS
// when it touched what the file does not hold; the calls into a module of
// another interface would land in the wrong functions; the foreign modules
// end the process if anything of them runs), and the error says which file
// and what is wrong.
TEST(NativeEngines, ADamagedOrForeignModuleIsATypedErrorNotACrash)
{
    lodra::test::TempDir dir;
    const fs::path module = dir / "libnerova-engines.so";
    for (const auto& c : lodra::test::moduleDamages()) {
        SCOPED_TRACE(c.name);
        lodra::test::placeDamagedModule(nativeEnginesModule(), module, c.damage);
        try {
            openNativeEngines(module);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.reason(), ErrorReason::enginesModuleUnavailable) << e.what();
            EXPECT_NE(e.detail().find(module.string()), std::string::npos) << e.detail();
            const auto fault = moduleFaultFromArgs(e.args());
            ASSERT_TRUE(fault) << e.what();
            EXPECT_EQ(fault->fault, c.fault) << e.what();
            EXPECT_EQ(fault->file, "libnerova-engines.so");
            if (c.fault == ModuleFault::cutShort) {
                EXPECT_EQ(fault->length, 4096u);
                EXPECT_GT(fault->needed, 4096u);
            }
        }
    }
}

// Each module of the build carries the stamp of its interface, which the
// check reads from the file; a module of another build has none or another.
TEST(ModuleFile, TheModulesCarryTheStampOfTheirInterface)
{
    const fs::path libraries = nativeEnginesModule().parent_path();
    std::vector<std::string> stamps;
    for (const char* file : {"libnerova-engines.so", "liblodra-audio-inputs.so", "liblodra-playback.so"}) {
        SCOPED_TRACE(file);
        const auto stamp = moduleInterfaceStamp(libraries / file);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->size(), 64u);
        EXPECT_EQ(stamp->find_first_not_of("0123456789abcdef"), std::string::npos) << *stamp;
        EXPECT_FALSE(moduleFileFault(libraries / file, *stamp));
        const auto other = moduleFileFault(libraries / file, std::string(64, '0'));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->fault, ModuleFault::otherInterface);
        EXPECT_EQ(other->file, file);
        stamps.push_back(*stamp);
    }
    // Three interfaces, three stamps.
    EXPECT_NE(stamps[0], stamps[1]);
    EXPECT_NE(stamps[1], stamps[2]);
    EXPECT_FALSE(moduleInterfaceStamp(libraries / "libnerova.so"));
    const fs::path foreign = LODRA_FOREIGN_MODULES_DIR;
    EXPECT_FALSE(moduleInterfaceStamp(foreign / "no-stamp" / "libnerova-engines.so"));
    EXPECT_EQ(moduleInterfaceStamp(foreign / "other-stamp" / "libnerova-engines.so"),
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    // Without a stamp to compare, only the file is checked.
    EXPECT_FALSE(moduleFileFault(foreign / "no-stamp" / "libnerova-engines.so"));
    const auto none = moduleFileFault(foreign / "no-stamp" / "libnerova-engines.so", stamps[0]);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->fault, ModuleFault::noInterfaceStamp);
}

// The fault crosses as an error's arguments and back.
TEST(ModuleFile, AFaultCrossesAsArguments)
{
    for (int i = 0; i <= static_cast<int>(lastModuleFault); ++i) {
        const auto kind = static_cast<ModuleFault>(i);
        SCOPED_TRACE(std::string(moduleFaultName(kind)));
        EXPECT_EQ(moduleFaultFromName(moduleFaultName(kind)), kind);
        const ModuleFileFault fault{kind, "libx.so", kind == ModuleFault::cutShort ? 4096u : 0u,
                                    kind == ModuleFault::cutShort ? 28094240u : 0u, "/a/libx.so ..."};
        const auto back = moduleFaultFromArgs(moduleFaultArgs(fault));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->fault, kind);
        EXPECT_EQ(back->file, "libx.so");
        EXPECT_EQ(back->length, fault.length);
        EXPECT_EQ(back->needed, fault.needed);
    }
    EXPECT_FALSE(moduleFaultFromArgs({}));
    EXPECT_FALSE(moduleFaultFromArgs({"libx.so", "notAFault"}));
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
        ModuleFault fault;
    };
    const std::vector<Case> cases = {
        {"a text file", "not a library at all\n", "is cut short", ModuleFault::cutShort},
        {"no ELF header", std::string(8192, 'x'), "is not a shared library (no ELF header)", ModuleFault::notLibrary},
        {"for another machine", patched(offsetof(Elf64_Ehdr, e_machine), &arm, sizeof arm),
         "for another kind of computer", ModuleFault::otherMachine},
        {"a program, not a library", patched(offsetof(Elf64_Ehdr, e_type), &executable, sizeof executable),
         "is not a shared library", ModuleFault::notLibrary},
        // Every segment whole, the section headers at the end cut off.
        {"the section headers cut off", whole.substr(0, header.e_shoff + header.e_shentsize), "is cut short",
         ModuleFault::cutShort},
        {"cut short by one byte", whole.substr(0, whole.size() - 1), "is cut short", ModuleFault::cutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "libcase.so";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto fault = moduleFileFault(file);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->fault, c.fault) << fault->detail;
        EXPECT_EQ(fault->file, "libcase.so");
        EXPECT_NE(fault->detail.find(c.detailHas), std::string::npos) << fault->detail;
    }

    // Cut anywhere, even past every segment the loader maps (in the symbols
    // and names that follow them), it is cut short, and the length it needs
    // is the whole file's.
    std::uint64_t lastSegmentEnd = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        lastSegmentEnd = std::max<std::uint64_t>(lastSegmentEnd, segment.p_offset + segment.p_filesz);
    }
    ASSERT_LT(lastSegmentEnd + 1, header.e_shoff);
    for (const std::uint64_t cut : {std::uint64_t{4096}, lastSegmentEnd, lastSegmentEnd + 1, std::uint64_t{header.e_shoff},
                                     std::uint64_t{whole.size() - 1}}) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        const fs::path file = dir / "libcut.so";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
        const auto fault = moduleFileFault(file);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->fault, ModuleFault::cutShort) << fault->detail;
        EXPECT_EQ(fault->length, cut);
        EXPECT_EQ(fault->needed, whole.size());
    }

    // A folder or a FIFO in its place is refused without being read.
    fs::create_directories(dir / "libfolder.so");
    ASSERT_TRUE(moduleFileFault(dir / "libfolder.so"));
    EXPECT_EQ(moduleFileFault(dir / "libfolder.so")->fault, ModuleFault::notRegularFile);
    ASSERT_EQ(::mkfifo((dir / "libfifo.so").c_str(), 0600), 0);
    ASSERT_TRUE(moduleFileFault(dir / "libfifo.so"));
    const auto missing = moduleFileFault(dir / "libnone.so");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->missing());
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
