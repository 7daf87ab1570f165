#pragma once
// How the multi-source downloader reaches a hub: the two connection modes,
// the timeouts of its sessions and requests, and the request every probe,
// size query and file transfer sends.
#include "Nerova/models/http_session.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace nerova {

// The raw value is also the label shown in log lines.
enum class SessionMode { system, direct };

// "system" or "direct", for logs; the application words the modes.
std::string_view label(SessionMode mode);

// Every timeout of a download. The defaults are the product's; tests pass
// shorter ones.
struct DownloadTimeouts {
    std::chrono::milliseconds probeIdle{8'000};
    std::chrono::milliseconds probeResource{15'000};
    std::chrono::milliseconds downloadIdle{120'000};
    std::chrono::milliseconds downloadResource{3'600'000};
    // Of each probe, size query and file request (the tighter of this and
    // the session's idle timeout applies).
    std::chrono::milliseconds request{60'000};
};

inline constexpr std::string_view hubUserAgent = "morsk-eval/Nerova";

// A new session with the probe or the download settings; `direct` switches
// every proxy off, otherwise the environment's proxy applies.
std::unique_ptr<HttpSession> makeSession(bool probe, bool direct, const DownloadTimeouts& timeouts);

// A probe, size (HEAD) or file request: the hub User-Agent and the request
// timeout. Listing requests are plain requests and do not use this.
HttpRequest hubRequest(std::string url, HttpRequest::Method method, const DownloadTimeouts& timeouts);

} // namespace nerova
