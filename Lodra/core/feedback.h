#pragma once
// What the features tell the user beyond their own screens: a toast at the
// bottom of the window, and the desktop's sound settings, opened after a
// refused or missing microphone. One for the application, made by the store;
// the features hold it by reference. Main thread.
#include "Lodra/core/toaster.h"

#include <QString>

#include <functional>

namespace lodra {

class Feedback {
public:
    // Opens the desktop's sound settings; returns whether something started.
    using SettingsOpener = std::function<bool()>;

    // `openSoundSettings` null: the settings never open.
    Feedback(Toaster& toaster, SettingsOpener openSoundSettings);

    // Shows `text` in the toast, once the one showing has had its minimum
    // time (Toaster).
    void toast(const QString& text) { toaster_.show(text); }
    // Returns whether a settings tool was started (none is known: nothing happens).
    bool openSoundSettings();
    [[nodiscard]] Toaster& toaster() { return toaster_; }

private:
    Toaster& toaster_;
    SettingsOpener openSoundSettings_;
};

} // namespace lodra
