#include "Nerova/core/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace nerova {
namespace {

std::mutex sinkMutex;
LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::warning: return LOG_WARNING;
    case LogLevel::error: return LOG_ERR;
    }
    return LOG_INFO;
}

void defaultSink(LogLevel level, std::string_view line)
{
    static const bool toTerminal = isatty(STDERR_FILENO) == 1;
    const std::string text(line);
    syslog(syslogPriority(level), "%s", text.c_str());
    if (toTerminal)
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

void setLogSink(LogSink sink)
{
    std::lock_guard lock(sinkMutex);
    currentSink() = std::move(sink);
}

void log(LogLevel level, std::string_view line)
{
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink();
    }
    if (sink)
        sink(level, line);
    else
        defaultSink(level, line);
}

} // namespace nerova
