#include "Lodra/core/feedback.h"

namespace lodra {

Feedback::Feedback(Toaster& toaster, SettingsOpener openSoundSettings)
    : toaster_(toaster)
    , openSoundSettings_(std::move(openSoundSettings))
{
}

bool Feedback::openSoundSettings()
{
    return openSoundSettings_ && openSoundSettings_();
}

} // namespace lodra
