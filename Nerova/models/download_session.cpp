#include "Nerova/models/download_session.h"

namespace nerova {

std::string_view label(SessionMode mode)
{
    return mode == SessionMode::system ? "system" : "direct";
}

std::unique_ptr<HttpSession> makeSession(bool probe, bool direct, const DownloadTimeouts& timeouts,
                                         const std::string& certificateAuthorities)
{
    HttpSessionConfig config;
    config.direct = direct;
    config.idleTimeout = probe ? timeouts.probeIdle : timeouts.downloadIdle;
    config.resourceTimeout = probe ? timeouts.probeResource : timeouts.downloadResource;
    config.lowSpeedBytesPerSecond = timeouts.lowSpeedBytesPerSecond;
    config.lowSpeedTime = timeouts.lowSpeedTime;
    config.certificateAuthorities = certificateAuthorities;
    return std::make_unique<HttpSession>(config);
}

HttpRequest hubRequest(std::string url, HttpRequest::Method method, const DownloadTimeouts& timeouts)
{
    HttpRequest request;
    request.url = std::move(url);
    request.method = method;
    request.headers.push_back({"User-Agent", std::string(hubUserAgent)});
    request.timeout = timeouts.request;
    return request;
}

} // namespace nerova
