#include "Lodra/records/qt_media_player.h"

#include "Lodra/core/app_module.h"

namespace lodra {
namespace {

const MediaPlayerFactory* moduleFactory()
{
    using Entry = const MediaPlayerFactory* (*)();
    auto* entry = reinterpret_cast<Entry>(appModuleEntry(playbackModuleFile, playbackModuleEntry));
    return entry ? entry() : nullptr;
}

} // namespace

MediaPlayerFactory qtMediaPlayerFactory()
{
    return [](const QUrl& url, MediaPlayer::Callbacks callbacks) -> std::unique_ptr<MediaPlayer> {
        const MediaPlayerFactory* factory = moduleFactory();
        return factory ? (*factory)(url, std::move(callbacks)) : nullptr;
    };
}

bool openPlaybackModule()
{
    return moduleFactory() != nullptr;
}

} // namespace lodra
