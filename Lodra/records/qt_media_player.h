#pragma once
// The media player of the program: Qt Multimedia's QMediaPlayer with a
// QAudioOutput on the default output device, over Qt's FFmpeg media backend
// (it reads M4A/AAC and every format the file queue accepts without further
// system plugins). Main thread only.
#include "Lodra/records/audio_playback.h"

namespace lodra {

MediaPlayerFactory qtMediaPlayerFactory();

} // namespace lodra
