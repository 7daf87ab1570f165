// The store's share of the settings page and the first-run onboarding: its
// end, and the microphone check of its permission step.
#include "Lodra/app/app_store.h"

#include "Lodra/live/sound_settings.h"
#include "Lodra/core/setting_keys.h"



namespace lodra {

void AppStore::finishOnboarding()
{
    setShowOnboarding(false);
    settings_->set(settingKeys::onboardingDone, true);
    refreshAccessibilityTrust(false);
}

void AppStore::requestMicrophone()
{
    // Nothing here asks for a permission: the audio server either offers a
    // microphone or it does not. Ask it again, and where it has none, open
    // the desktop's sound settings so one can be plugged in or switched on.
    inputMonitor_->refresh();
    if (inputDevices_.empty())
        openMicrophonePrivacySettings();
}

} // namespace lodra
