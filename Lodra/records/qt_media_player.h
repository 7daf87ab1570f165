#pragma once
// The media player of the program: Qt Multimedia's QMediaPlayer with a
// QAudioOutput on the default output device, over Qt's FFmpeg media backend
// (it reads M4A/AAC and every format the file queue accepts without further
// system plugins). It lives in the playback module (liblodra-playback.so,
// playback_module/), so that Qt Multimedia and the PulseAudio client it
// brings are not loaded with the window; the module is opened the first
// time a player is asked for, or ahead of that by openPlaybackModule.
#include "Lodra/records/media_player.h"

namespace lodra {

inline constexpr const char* playbackModuleFile = "liblodra-playback.so";
inline constexpr const char* playbackModuleEntry = "lodraQtMediaPlayerFactory";

// Main thread. Without the module (missing, damaged: app_module.h) there is
// no player: the factory answers null (the bar then says it cannot play).
// `file`: the module to open (tests name a damaged copy).
MediaPlayerFactory qtMediaPlayerFactory(const char* file = playbackModuleFile);

// Opens the module now, so that the first player does not wait for it on
// the main thread. Any thread; returns whether the module is there.
bool openPlaybackModule();

} // namespace lodra

// The module's entry (playbackModuleEntry): the factory of its players. The
// module defines it and the program calls it as declared here, so that a
// change to it changes the module's stamp.
extern "C" Q_DECL_EXPORT const lodra::MediaPlayerFactory* lodraQtMediaPlayerFactory();
