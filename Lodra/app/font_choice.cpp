#include "Lodra/app/font_choice.h"

#include <fontconfig/fontconfig.h>

namespace lodra {

bool leaveOutWebFonts()
{
    // The desktop's configuration (FONTCONFIG_FILE and the rest as usual),
    // without its fonts yet: a rule added now applies while they are read.
    FcConfig* config = FcInitLoadConfig();
    if (!config)
        return false;
    static constexpr char rule[] =
        "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">"
        "<fontconfig><selectfont><rejectfont>"
        "<glob>*.woff</glob><glob>*.woff2</glob>"
        "</rejectfont></selectfont></fontconfig>";
    // Reading the fonts is what FcInit would have done; the caches make it cheap.
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule), FcTrue) || !FcConfigBuildFonts(config)
        || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return false;
    }
    // The current configuration holds its own reference.
    FcConfigDestroy(config);
    return true;
}

} // namespace lodra
