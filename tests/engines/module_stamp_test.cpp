// The build's interface stamps (cmake/ModuleStamp.cmake): made from every
// header of the project a module's sources reach, so that a change to any of
// them makes a new stamp and nobody has to remember to bump one; a header
// the module does not reach leaves it as it was, and so does a run that
// finds nothing changed (what includes it is not rebuilt).
#include "support/test_env.h"

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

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
        write("Nerova/module.cpp", "#include \"Nerova/api.h\"\n#include <vector>\n");
        write("Nerova/api.h", "#pragma once\n  #  include \"Nerova/types.h\"\nstruct Api { virtual void f() = 0; };\n");
        write("Nerova/types.h", "#pragma once\nstruct Types { int a; };\n");
        write("Nerova/elsewhere.h", "#pragma once\nstruct Elsewhere {};\n");
        setExtra("GNU 14");
    }
    void write(const std::string& name, const std::string& text) const
    {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::trunc) << text;
    }
    void setExtra(const std::string& extra) const
    {
        std::ofstream(inputs, std::ios::trunc) << root.string() << "\n"
                                               << out.string() << "\nLODRA_STAMP_TEST\n"
                                               << (root / "Nerova/module.cpp").string() << "\nextra:" << extra << "\n";
    }
    // Runs the script; the stamp it wrote.
    [[nodiscard]] std::string stamp() const
    {
        const std::string command = std::string("'") + LODRA_CMAKE_COMMAND + "' -DINPUTS='" + inputs.string()
                                    + "' -DMARK='" + mark.string() + "' -P '" + LODRA_SOURCE_DIR
                                    + "/cmake/ModuleStamp.cmake'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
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
                               "struct Api { virtual void f() = 0; };\n");
    const std::string third = tree.stamp();
    EXPECT_NE(third, second);
    tree.write("Nerova/elsewhere.h", "#pragma once\nstruct Elsewhere {};\n");
    EXPECT_NE(tree.stamp(), third);

    // Another compiler or library version.
    const std::string before = tree.stamp();
    tree.setExtra("GNU 15");
    EXPECT_NE(tree.stamp(), before);
}
