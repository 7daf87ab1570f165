// The desktop's sound settings and the feedback that opens them: the tool
// of the desktop the user runs, and an opener a feature reaches only through
// the feedback object.
#include "Lodra/core/feedback.h"
#include "Lodra/core/sound_settings.h"

#include <gtest/gtest.h>

using namespace lodra;

TEST(SoundSettings, PicksTheDesktopsOwnTool)
{
    const QStringList installed = {"gnome-control-center", "systemsettings", "pavucontrol"};
    auto finder = [](QStringList available) {
        return [available](const QString& name) {
            return available.contains(name) ? "/usr/bin/" + name : QString();
        };
    };
    struct Case {
        const char* desktop;
        QStringList available;
        std::optional<SettingsCommand> expected;
    };
    const Case cases[] = {
        {"GNOME", installed, SettingsCommand{"/usr/bin/gnome-control-center", {"sound"}}},
        {"ubuntu:GNOME", installed, SettingsCommand{"/usr/bin/gnome-control-center", {"sound"}}},
        {"KDE", installed, SettingsCommand{"/usr/bin/systemsettings", {"kcm_pulseaudio"}}},
        {"XFCE", installed, SettingsCommand{"/usr/bin/pavucontrol", {"--tab=4"}}},
        {"GNOME", {"pavucontrol"}, SettingsCommand{"/usr/bin/pavucontrol", {"--tab=4"}}},
        {"", {"pavucontrol"}, SettingsCommand{"/usr/bin/pavucontrol", {"--tab=4"}}},
        {"", {"gnome-control-center"}, std::nullopt},
        {"KDE", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soundSettingsCommand(c.desktop, finder(c.available)), c.expected) << c.desktop;
}

TEST(Feedback, ToastsAndOpensTheSoundSettingsOnlyWhenItHasAWay)
{
    Toaster toaster(60'000);
    int opened = 0;
    Feedback feedback(toaster, [&] {
        ++opened;
        return true;
    });
    feedback.toast(QStringLiteral("No microphone"));
    EXPECT_EQ(toaster.text(), QStringLiteral("No microphone"));
    EXPECT_TRUE(feedback.openSoundSettings());
    EXPECT_EQ(opened, 1);

    Feedback none(toaster, nullptr);
    EXPECT_FALSE(none.openSoundSettings()) << "without an opener nothing starts";
}
