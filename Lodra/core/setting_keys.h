#pragma once
// Every persisted setting in one place: its key, the kind of value kept under
// it and the value a missing or mistyped entry stands for. Read and write them
// through Settings::get / Settings::set (or the kind's own calls: each key
// converts to its text).
#include <QLatin1StringView>
#include <QString>

namespace lodra {

struct FlagSetting {
    const char* name;
    bool fallback;
    operator QString() const { return QLatin1StringView(name); }
};
struct IntSetting {
    const char* name;
    qint64 fallback;
    operator QString() const { return QLatin1StringView(name); }
};
struct NumberSetting {
    const char* name;
    double fallback;
    operator QString() const { return QLatin1StringView(name); }
};
struct TextSetting {
    const char* name;
    const char* fallback;
    operator QString() const { return QLatin1StringView(name); }
};
// A JSON object or array; absent when missing or unreadable.
struct JsonSetting {
    const char* name;
    operator QString() const { return QLatin1StringView(name); }
};

namespace settingKeys {
// 0 stands for "never set": the store then uses 236; a set width is clamped to 200…360.
inline constexpr NumberSetting sidebarWidth{"lodra.sidebarWidth", 0};
// "zh" or "en"; anything else reads as "en".
inline constexpr TextSetting language{"lodra.language", "en"};
// A folder path; empty stands for "Lodra" in the user's Documents folder.
inline constexpr TextSetting outputDir{"lodra.outputDir", ""};
// Written when changed, never read back: smart punctuation is on at every start.
inline constexpr FlagSetting smartPunct{"lodra.smartPunct", true};
inline constexpr FlagSetting diarization{"lodra.diarization", true};
inline constexpr FlagSetting saveAudio{"lodra.saveAudio", true};
inline constexpr FlagSetting onboardingDone{"lodra.onboarding.done", false};
inline constexpr FlagSetting dictationEnabled{"lodra.dictation.enabled", true};
// {keyCode, modifiers, isModifierOnly}; see HotkeySpec.
inline constexpr JsonSetting dictationHotkey{"lodra.dictation.hotkey"};
// "pulse" or "classic"; anything else reads as "classic".
inline constexpr TextSetting dictationDotStyle{"lodra.dictation.dotStyle", "classic"};
// One of Preferences::retentionChoiceDays; anything else reads as 7.
inline constexpr IntSetting dictationRetentionDays{"lodra.dictation.retentionDays", 7};
// Catalog ids; empty: none chosen.
inline constexpr TextSetting liveModelID{"lodra.liveModelID", ""};
inline constexpr TextSetting fileModelID{"lodra.fileModelID", ""};
// The signed-in user; see AuthUser.
inline constexpr JsonSetting authUser{"lodra.auth.user"};
// The folder "Add files" last took files from; empty: none yet.
inline constexpr TextSetting addFilesFolder{"lodra.files.lastFolder", ""};
// What the window's close button does without a tray icon, as the user
// answered: "background" (keep running for the hotkey) or "quit"; empty: ask.
inline constexpr TextSetting windowCloseAction{"lodra.window.closeAction", ""};
// Where the window was when Lodra last quit: {x, y, width, height} in the
// desktop's coordinates (the window's content, without the desktop's
// frame); missing: the desktop places it.
inline constexpr JsonSetting windowGeometry{"lodra.window.geometry"};
// The feed version ("sparkle:version") the user chose to skip; empty: none.
inline constexpr TextSetting updateSkippedVersion{"lodra.update.skippedVersion", ""};
// When the last update check started (ISO 8601, UTC); empty: never.
inline constexpr TextSetting updateLastCheckTime{"lodra.update.lastCheckTime", ""};
} // namespace settingKeys

} // namespace lodra
