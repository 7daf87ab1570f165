// The build's interface stamps (cmake/ModuleStamp.cmake): made from every
// header of the project a module's sources reach, so that a change to any of
// them makes a new stamp and nobody has to remember to bump one; a header
// the module does not reach leaves it as it was, and so does a run that
// finds nothing changed (what includes it is not rebuilt). The module's
// entry is declared in one of those headers, or the stamp is refused.
#include "support/test_env.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct StampTree {
    explicit StampTree(const lodra::test::TempDir& dir)
        : root(dir / "src")
        , out(dir / "stamp.h")
        , inputs(dir / "stamp.inputs")
        , mark(dir / "stamp.ran")
    {
        write("Nerova/module.cpp", "#include \"Nerova/api.h\"\n#include <vector>\n"
                                   "extern \"C\" const Api* moduleEntry() { return nullptr; }\n");
        write("Nerova/api.h", "#pragma once\n  #  include \"Nerova/types.h\"\nstruct Api { virtual void f() = 0; };\n"
                              "extern \"C\" const Api* moduleEntry();\n");
        write("Nerova/types.h", "#pragma once\nstruct Types { int a; };\n");
        write("Nerova/elsewhere.h", "#pragma once\nstruct Elsewhere {};\n");
        setExtra("GNU 14");
    }
    void write(const std::string& name, const std::string& text) const
    {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::trunc) << text;
    }
    void setExtra(const std::string& extra, const std::string& entry = "moduleEntry") const
    {
        std::ofstream(inputs, std::ios::trunc) << root.string() << "\n"
                                               << out.string() << "\nLODRA_STAMP_TEST\n"
                                               << (root / "Nerova/module.cpp").string() << "\nentry:" << entry
                                               << "\nextra:" << extra << "\n";
    }
    // Runs the script; its exit status (0: the stamp was written).
    [[nodiscard]] int run() const
    {
        const std::string command = std::string("'") + LODRA_CMAKE_COMMAND + "' -DINPUTS='" + inputs.string()
                                    + "' -DMARK='" + mark.string() + "' -P '" + LODRA_SOURCE_DIR
                                    + "/cmake/ModuleStamp.cmake' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs the script; the stamp it wrote.
    [[nodiscard]] std::string stamp() const
    {
        EXPECT_EQ(run(), 0);
        std::ifstream in(out);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch match;
        static const std::regex define("#define LODRA_STAMP_TEST \"([0-9a-f]{64})\"");
        EXPECT_TRUE(std::regex_search(text, match, define)) << text;
        return match.size() > 1 ? match[1].str() : std::string();
    }

    fs::path root;
    fs::path out;
    fs::path inputs;
    fs::path mark;
};

} // namespace

TEST(ModuleStamp, AChangeToAnyHeaderTheModuleReachesMakesANewStamp)
{
    lodra::test::TempDir dir;
    const StampTree tree(dir);
    const std::string first = tree.stamp();
    ASSERT_EQ(first.size(), 64u);

    // Nothing changed: the same stamp, and the header is not written again.
    const auto written = fs::last_write_time(tree.out);
    fs::last_write_time(tree.out, written - std::chrono::hours(1));
    EXPECT_EQ(tree.stamp(), first);
    EXPECT_EQ(fs::last_write_time(tree.out), written - std::chrono::hours(1));

    // A header it does not reach.
    tree.write("Nerova/elsewhere.h", "#pragma once\nstruct Elsewhere { int grown; };\n");
    EXPECT_EQ(tree.stamp(), first);

    // A header it reaches through another: a member more is another layout.
    tree.write("Nerova/types.h", "#pragma once\nstruct Types { int a; int b; };\n");
    const std::string second = tree.stamp();
    EXPECT_NE(second, first);

    // A new include brings the other header's text in.
    tree.write("Nerova/api.h", "#pragma once\n#include \"Nerova/types.h\"\n#include \"Nerova/elsewhere.h\"\n"
                               "struct Api { virtual void f() = 0; };\nextern \"C\" const Api* moduleEntry();\n");
    const std::string third = tree.stamp();
    EXPECT_NE(third, second);
    tree.write("Nerova/elsewhere.h", "#pragma once\nstruct Elsewhere {};\n");
    EXPECT_NE(tree.stamp(), third);

    // Another compiler or library version.
    const std::string before = tree.stamp();
    tree.setExtra("GNU 15");
    EXPECT_NE(tree.stamp(), before);
}

// The entry a module's caller looks up and calls is part of the interface:
// its signature changed on both sides (the header both include) makes a new
// stamp, so a caller of one build never calls the entry of another. An
// entry declared only in the module's source, or not with C linkage, where
// no stamp would see it change, is refused.
TEST(ModuleStamp, TheModulesEntryIsPartOfWhatItsStampCovers)
{
    lodra::test::TempDir dir;
    const StampTree tree(dir);
    const std::string first = tree.stamp();
    ASSERT_EQ(first.size(), 64u);
    const std::string api = "#pragma once\n  #  include \"Nerova/types.h\"\nstruct Api { virtual void f() = 0; };\n";
    struct Case {
        const char* name;
        std::string header; // api.h
        std::string source; // module.cpp
        bool stamped;
    };
    const Case cases[] = {
        {"another return type", api + "extern \"C\" Api* moduleEntry();\n",
         "#include \"Nerova/api.h\"\nextern \"C\" Api* moduleEntry() { return nullptr; }\n", true},
        {"an argument more", api + "extern \"C\" const Api* moduleEntry(int version);\n",
         "#include \"Nerova/api.h\"\nextern \"C\" const Api* moduleEntry(int) { return nullptr; }\n", true},
        {"declared over two lines", api + "extern \"C\" const Api*\nmoduleEntry(long version);\n",
         "#include \"Nerova/api.h\"\nextern \"C\" const Api* moduleEntry(long) { return nullptr; }\n", true},
        {"declared in the source only", api,
         "#include \"Nerova/api.h\"\nextern \"C\" const Api* moduleEntry() { return nullptr; }\n", false},
        {"without C linkage", api + "const Api* moduleEntry();\n",
         "#include \"Nerova/api.h\"\nconst Api* moduleEntry() { return nullptr; }\n", false},
        {"named in a comment only", api + "// extern \"C\" moduleEntry is in module.cpp\n",
         "#include \"Nerova/api.h\"\nextern \"C\" const Api* moduleEntry() { return nullptr; }\n", false},
    };
    std::vector<std::string> stamps{first};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.write("Nerova/api.h", c.header);
        tree.write("Nerova/module.cpp", c.source);
        if (!c.stamped) {
            EXPECT_NE(tree.run(), 0) << "stamped without its entry";
            continue;
        }
        const std::string stamp = tree.stamp();
        EXPECT_EQ(std::find(stamps.begin(), stamps.end(), stamp), stamps.end()) << "a stamp of another entry";
        stamps.push_back(stamp);
    }
    // Another name for the entry is another interface too.
    tree.write("Nerova/api.h", api + "extern \"C\" const Api* moduleEntry();\nextern \"C\" const Api* otherEntry();\n");
    const std::string before = tree.stamp();
    tree.setExtra("GNU 14", "otherEntry");
    EXPECT_NE(tree.stamp(), before);
    tree.setExtra("GNU 14", "missingEntry");
    EXPECT_NE(tree.run(), 0);
}
