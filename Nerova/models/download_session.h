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

// Every timeout of a download, sized for a person waiting: a hub that stops
// answering, or trickles, is given up within seconds so that the next source
// gets its turn. The defaults are the product's; tests pass shorter ones.
struct DownloadTimeouts {
    std::chrono::milliseconds probeIdle{8'000};
    std::chrono::milliseconds probeResource{15'000};
    // Longest wait for the next byte of a listing, size query or file.
    std::chrono::milliseconds downloadIdle{15'000};
    // Whole-request limit of listings and size queries. File transfers have
    // none: a large model on a slow line may take hours, and the idle
    // timeout and the speed floor end every stalled one.
    std::chrono::milliseconds downloadResource{60'000};
    // Of each probe, size query and file request (the tighter of this and
    // the session's idle timeout applies).
    std::chrono::milliseconds request{15'000};
    // Every request slower than this for `lowSpeedTime` is abandoned.
    long lowSpeedBytesPerSecond = 1024;
    std::chrono::seconds lowSpeedTime{15};
};

inline constexpr std::string_view hubUserAgent = "morsk-eval/Nerova";

// A new session with the probe or the download settings; `direct` switches
// every proxy off, otherwise the environment's proxy applies.
// `certificateAuthorities`: see HttpSessionConfig.
std::unique_ptr<HttpSession> makeSession(bool probe, bool direct, const DownloadTimeouts& timeouts,
                                         const std::string& certificateAuthorities = {});

// A probe, size (HEAD) or file request: the hub User-Agent and the request
// timeout. Listing requests are plain requests and do not use this.
HttpRequest hubRequest(std::string url, HttpRequest::Method method, const DownloadTimeouts& timeouts);

} // namespace nerova
