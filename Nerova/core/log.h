#pragma once
// Nerova's one log sink. By default every line goes to syslog(3) and, when
// standard error is a terminal, to standard error too. Lines carry their own
// bracketed prefix ("[modeldl] ...").
#include <functional>
#include <string_view>

namespace nerova {

enum class LogLevel { debug, info, warning, error };

using LogSink = std::function<void(LogLevel, std::string_view line)>;

// Replaces the sink (nullptr restores the default). Any thread.
void setLogSink(LogSink sink);

// Writes one line. Any thread.
void log(LogLevel level, std::string_view line);
inline void logInfo(std::string_view line) { log(LogLevel::info, line); }
inline void logWarning(std::string_view line) { log(LogLevel::warning, line); }
inline void logError(std::string_view line) { log(LogLevel::error, line); }

} // namespace nerova
