#include "Lodra/records/qt_media_player.h"

#include "Lodra/core/app_module.h"

#include "stamps/playback_stamp.h"

namespace lodra {
namespace {

const MediaPlayerFactory* moduleFactory(const char* file)
{
    auto* entry = reinterpret_cast<decltype(&lodraQtMediaPlayerFactory)>(
        appModuleEntry(file, playbackModuleEntry, LODRA_STAMP_PLAYBACK));
    return entry ? entry() : nullptr;
}

} // namespace

MediaPlayerFactory qtMediaPlayerFactory(const char* file)
{
    return [file](const QUrl& url, MediaPlayer::Callbacks callbacks) -> std::unique_ptr<MediaPlayer> {
        const MediaPlayerFactory* factory = moduleFactory(file);
        return factory ? (*factory)(url, std::move(callbacks)) : nullptr;
    };
}

bool openPlaybackModule()
{
    return moduleFactory(playbackModuleFile) != nullptr;
}

} // namespace lodra
