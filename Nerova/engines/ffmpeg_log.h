#pragma once
// FFmpeg's own lines go to Nerova's log, never to stderr (errors and worse
// only). Every user of FFmpeg calls this before its first FFmpeg call.

namespace nerova {

// Any thread; the first call installs the route, later ones do nothing.
void routeFfmpegLogOnce();

} // namespace nerova
