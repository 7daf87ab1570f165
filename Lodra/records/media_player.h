#pragma once
// A media player for one recording, as AudioPlayback drives it: an interface
// only, so that the Qt Multimedia player can live in a module of its own
// (qt_media_player.h). Main thread only.
#include <QUrl>

#include <functional>
#include <memory>

namespace lodra {

// One opened file. It reports on the main thread through the callbacks it
// was made with, and never after it is destroyed.
class MediaPlayer {
public:
    struct Callbacks {
        // The playback position in seconds, every 0.1 s while the player
        // exists (any double the clock gives, also negative or non-finite).
        std::function<void(double)> position;
        // The file played to its end.
        std::function<void()> ended;
        // The file's length in seconds, once, when it is known; a file that
        // cannot be opened or decoded answers 0 (or never).
        std::function<void(double)> duration;
    };
    virtual ~MediaPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Back to the start (any tolerance).
    virtual void rewind() = 0;
    // To `seconds`, exactly.
    virtual void seek(double seconds) = 0;
};

// Opens `url` (not playing yet).
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const QUrl& url, MediaPlayer::Callbacks callbacks)>;

} // namespace lodra
