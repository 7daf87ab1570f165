#include "Nerova/engines/ffmpeg_log.h"

#include "Nerova/core/log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>

namespace nerova {
namespace {

// FFmpeg's own lines ("Header missing", "invalid frame size") go to our log,
// never to stderr: the failures that matter reach the user through our
// exceptions. Errors and worse only; a line repeated at once is counted, not
// logged again, as FFmpeg's own logger does.
void ffmpegLogLine(void* avcl, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    thread_local int printPrefix = 1;
    thread_local std::string pending;
    char piece[1024];
    av_log_format_line2(avcl, level, format, args, piece, sizeof piece, &printPrefix);
    pending += piece;
    if (pending.empty() || (pending.back() != '\n' && pending.size() < 4096))
        return;
    if (pending.back() == '\n')
        pending.pop_back();
    std::string line = std::exchange(pending, {});

    static std::mutex mutex;
    static std::string last;
    static long repeats = 0;
    std::string flushed;
    {
        std::lock_guard lock(mutex);
        if (line == last) {
            ++repeats;
            return;
        }
        if (repeats > 0)
            flushed = "[ffmpeg] last message repeated " + std::to_string(repeats) + " times";
        repeats = 0;
        last = line;
    }
    if (!flushed.empty())
        logWarning(flushed);
    logWarning("[ffmpeg] " + line);
}

} // namespace

void routeFfmpegLogOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLogLine); });
}


} // namespace nerova
