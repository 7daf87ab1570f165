// The program's choices about the desktop it runs on: the portal's file
// dialogs where a portal runs, Qt Quick's software renderer where OpenGL has
// no graphics hardware behind it, the TrueType files of the icon font.
#include "Lodra/app/font_choice.h"
#include "Lodra/app/qt_file_dialogs.h"
#include "Lodra/app/scene_graph_choice.h"

#include <QtGlobal>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace lodra;

namespace {

std::vector<std::string> themed(std::vector<std::string> args, bool portal, int* asked = nullptr)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const std::vector<char*> out = withDesktopPortalTheme(static_cast<int>(argv.size()), argv.data(), [&] {
        if (asked)
            ++*asked;
        return portal;
    });
    return {out.begin(), out.end()};
}

// The files fontconfig's current configuration lists for `family`.
std::vector<std::string> fontFiles(const char* family)
{
    std::vector<std::string> files;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                files.emplace_back(reinterpret_cast<const char*>(file));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

bool isWebFont(const std::string& file)
{
    return file.ends_with(".woff") || file.ends_with(".woff2");
}

} // namespace

TEST(PlatformChoice, TheIconFontIsReadFromItsTrueTypeFileNotItsWebCopies)
{
    // The icon font's package installs WOFF and WOFF2 copies beside the
    // TrueType file (scripts/setup.sh installs it).
    ASSERT_TRUE(FcInit());
    const std::vector<std::string> before = fontFiles("Material Icons");
    ASSERT_TRUE(std::ranges::any_of(before, isWebFont)) << "no web copies of the icon font to leave out";

    ASSERT_TRUE(leaveOutWebFonts());
    const std::vector<std::string> after = fontFiles("Material Icons");
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(std::ranges::none_of(after, isWebFont));
    EXPECT_TRUE(std::ranges::any_of(after, [](const std::string& f) { return f.ends_with(".ttf"); }));
    // Every other face stays.
    EXPECT_FALSE(fontFiles("Noto Sans CJK SC").empty());
}

TEST(PlatformChoice, ThePortalThemeOnlyWhereAPortalRunsAndNothingElseChoseATheme)
{
    qunsetenv("QT_QPA_PLATFORMTHEME");
    using Args = std::vector<std::string>;
    EXPECT_EQ(themed({"lodra", "-lodraSimulateDownloads"}, true),
              (Args{"lodra", "-platformtheme", "xdgdesktopportal", "-lodraSimulateDownloads"}));
    EXPECT_EQ(themed({"lodra"}, false), Args{"lodra"});
    // The user's own choice stands, and the portal is not even asked.
    int asked = 0;
    EXPECT_EQ(themed({"lodra", "-platformtheme", "gtk3"}, true, &asked), (Args{"lodra", "-platformtheme", "gtk3"}));
    qputenv("QT_QPA_PLATFORMTHEME", "kde");
    EXPECT_EQ(themed({"lodra"}, true, &asked), Args{"lodra"});
    qunsetenv("QT_QPA_PLATFORMTHEME");
    EXPECT_EQ(asked, 0);
}

TEST(PlatformChoice, SoftwareRenderingWhereOpenGLWouldRunOnTheProcessor)
{
    struct Case {
        GraphicsFacts facts;
        bool software;
    };
    const Case cases[] = {
        {{.x11 = true, .acceleratedGlx = true, .softwareForced = false}, false}, // Xorg with DRI3, NVIDIA's GLX
        {{.x11 = true, .acceleratedGlx = false, .softwareForced = false}, true}, // Xvfb, a VNC or remote desktop
        {{.x11 = true, .acceleratedGlx = true, .softwareForced = true}, true},   // LIBGL_ALWAYS_SOFTWARE
        {{.x11 = false, .acceleratedGlx = false, .softwareForced = false}, false}, // offscreen, Wayland: left to Qt
    };
    for (const Case& c : cases)
        EXPECT_EQ(preferSoftwareRendering(c.facts), c.software)
            << c.facts.x11 << c.facts.acceleratedGlx << c.facts.softwareForced;
}
