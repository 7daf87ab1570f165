#pragma once
// A small HTTP client over libcurl for the model downloaders: GET and HEAD,
// redirects followed (never from https to http), HTTP/2 where the server
// offers it, a streamed body, an idle timeout and a whole-transfer timeout,
// and cancellation through a stop token that ends a transfer at once.
//
// One HttpSession describes how requests reach the network: through the
// proxy of the environment (https_proxy, http_proxy, all_proxy, no_proxy, as
// libcurl reads them) or directly, with no proxy at all. A session is
// immutable after construction; send() and fetch() may be called from any
// number of threads at once.
#include "Nerova/core/error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nerova {

// A transfer that failed before a complete answer arrived: no connection,
// a timeout, a redirect loop, a connection cut in the middle of the body.
// The reason follows the kind (httpCannotConnect, ...); the detail is
// libcurl's own wording of what went wrong.
class HttpError : public Error {
public:
    enum class Kind { cannotConnect, timedOut, tooManyRedirects, interrupted, bodyTooLarge, insecureRedirect, other };

    HttpError(Kind kind, std::string detail);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// A transfer that ended because its stop token was signalled. Never a
// failure: callers pass it on and report a cancellation.
class HttpCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

struct HttpSessionConfig {
    // true: no proxy whatever the environment says.
    bool direct = false;
    // Longest wait for the next byte (connecting included).
    std::chrono::milliseconds idleTimeout{120'000};
    // Longest time for a whole transfer, body included; 0: no limit.
    std::chrono::milliseconds resourceTimeout{3'600'000};
    // The floor on transfer speed: a transfer slower than this many bytes per
    // second for `lowSpeedTime` is abandoned as timed out, however steadily
    // its bytes trickle in. 0 bytes: no floor.
    long lowSpeedBytesPerSecond = 1024;
    std::chrono::seconds lowSpeedTime{15};
    // A file of certificate authorities trusted in place of the system's
    // (a hub on the loopback interface with a certificate of its own).
    std::string certificateAuthorities;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    enum class Method { get, head };

    std::string url;
    Method method = Method::get;
    std::vector<HttpHeader> headers;
    // A tighter idle timeout for this request; the session's applies when
    // it is shorter or when this is absent.
    std::optional<std::chrono::milliseconds> timeout;
    // The whole-transfer limit of this request in place of the session's;
    // 0: no limit (the idle timeout and the speed floor still apply).
    std::optional<std::chrono::milliseconds> resourceTimeout;
    // false: a redirect is the answer (its head, Location included), not
    // followed. Followed redirects keep https: a request made over https is
    // never sent on over plain http (HttpError insecureRedirect).
    bool followRedirects = true;
};

// The head of the final answer (after redirects).
struct HttpResponseHead {
    int status = -1; // -1 when no HTTP status line arrived
    std::vector<HttpHeader> headers;
    // The headers of the redirects that led to this answer, in order (a
    // hub's redirect to its storage host names the file's size and checksum).
    std::vector<HttpHeader> redirectHeaders;
    std::optional<std::int64_t> contentLength;
    std::string url; // the URL that answered, after redirects

    // First header of that name, compared without regard to case.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // The same among the redirects' headers, then this answer's.
    [[nodiscard]] std::optional<std::string> headerOfAnyHop(std::string_view name) const;
    [[nodiscard]] bool isSuccess() const { return status >= 200 && status <= 299; }
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

class HttpSession {
public:
    // Called once, on the calling thread, with the final answer's head before
    // its first body byte (or at the end for an answer without a body).
    // Return false to end the transfer there; send() then returns normally.
    using HeadHandler = std::function<bool(const HttpResponseHead&)>;
    // Called on the calling thread with each piece of the body, in order.
    // Return false to end the transfer; send() then returns normally.
    using BodyHandler = std::function<bool(std::span<const std::byte>)>;

    explicit HttpSession(HttpSessionConfig config = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    [[nodiscard]] const HttpSessionConfig& config() const { return config_; }

    // Sends the request and streams the answer through the handlers, on the
    // calling thread. Throws HttpError when the transfer fails, HttpCancelled
    // when `stop` is signalled, and passes on whatever a handler throws.
    // An HTTP error status is an answer, not a failure.
    void send(const HttpRequest& request, std::stop_token stop, const HeadHandler& onHead,
              const BodyHandler& onBody) const;

    // The whole answer in memory; a body larger than `maxBodyBytes` fails
    // with HttpError::Kind::bodyTooLarge.
    HttpResponse fetch(const HttpRequest& request, std::stop_token stop = {},
                       std::size_t maxBodyBytes = 64u << 20) const;

private:
    struct Shared;
    HttpSessionConfig config_;
    std::unique_ptr<Shared> shared_;
};

// The origin ("scheme://host[:port]", in lowercase) of an absolute URL;
// empty for anything else.
std::string urlOrigin(std::string_view url);
// `location` (absolute, root-relative or relative) resolved against `base`.
std::string resolveUrl(const std::string& base, const std::string& location);
// An ETag's value without its weak marker and quotes; `weak` tells whether
// it had the marker.
std::string etagValue(std::string_view etag, bool* weak = nullptr);
// Exactly `digits` lowercase hex digits (a checksum as hubs write them).
bool isLowerHex(std::string_view text, size_t digits);

// Percent-escapes `text` for a URL: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") becomes %XX; "/" is kept when
// `keepSlash` is set.
std::string percentEscape(std::string_view text, bool keepSlash);

} // namespace nerova
