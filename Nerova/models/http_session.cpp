#include "Nerova/models/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>

namespace nerova {
namespace {

using Clock = std::chrono::steady_clock;

ErrorReason reasonOf(HttpError::Kind kind)
{
    switch (kind) {
    case HttpError::Kind::cannotConnect: return ErrorReason::httpCannotConnect;
    case HttpError::Kind::timedOut: return ErrorReason::httpTimedOut;
    case HttpError::Kind::tooManyRedirects: return ErrorReason::httpTooManyRedirects;
    case HttpError::Kind::interrupted: return ErrorReason::httpInterrupted;
    case HttpError::Kind::bodyTooLarge: return ErrorReason::httpBodyTooLarge;
    case HttpError::Kind::insecureRedirect: return ErrorReason::httpInsecureRedirect;
    case HttpError::Kind::other: break;
    }
    return ErrorReason::httpOther;
}

HttpError::Kind kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return HttpError::Kind::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Kind::timedOut;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::Kind::tooManyRedirects;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError::Kind::interrupted;
    default:
        return HttpError::Kind::other;
    }
}

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Everything one transfer's callbacks share with the loop that drives it.
struct Transfer {
    CURL* easy = nullptr;
    const HttpSession::HeadHandler* onHead = nullptr;
    const HttpSession::BodyHandler* onBody = nullptr;
    std::vector<HttpHeader> headers; // of the answer being received
    std::vector<HttpHeader> earlierHeaders; // of the answers before it
    bool headDelivered = false;
    bool stoppedByHandler = false;
    std::exception_ptr handlerError;
    Clock::time_point lastActivity = Clock::now();

    // Hands the final head over once; false when the handler ends the transfer.
    bool deliverHead()
    {
        if (headDelivered)
            return !stoppedByHandler;
        headDelivered = true;
        HttpResponseHead head;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        head.status = code > 0 ? static_cast<int>(code) : -1;
        head.headers = headers;
        head.redirectHeaders = earlierHeaders;
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            head.contentLength = static_cast<std::int64_t>(length);
        char* url = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            head.url = url;
        try {
            if (*onHead && !(*onHead)(head))
                stoppedByHandler = true;
        } catch (...) {
            handlerError = std::current_exception();
            stoppedByHandler = true;
        }
        return !stoppedByHandler;
    }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after a redirect or a 1xx).
        t->earlierHeaders.insert(t->earlierHeaders.end(), std::make_move_iterator(t->headers.begin()),
                                 std::make_move_iterator(t->headers.end()));
        t->headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    return n;
}

size_t onBodyData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    if (!t->deliverHead())
        return CURL_WRITEFUNC_ERROR;
    try {
        if (*t->onBody && !(*t->onBody)(std::span(reinterpret_cast<const std::byte*>(data), n))) {
            t->stoppedByHandler = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        t->handlerError = std::current_exception();
        t->stoppedByHandler = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Time the handler spent (a slow disk) is not the server's silence.
    t->lastActivity = Clock::now();
    return n;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

HttpError::HttpError(Kind kind, std::string detail)
    : Error(reasonOf(kind), std::move(detail))
    , kind_(kind)
{
}

std::optional<std::string> HttpResponseHead::header(std::string_view name) const
{
    for (const auto& h : headers)
        if (equalsIgnoringCase(h.name, name))
            return h.value;
    return std::nullopt;
}

std::optional<std::string> HttpResponseHead::headerOfAnyHop(std::string_view name) const
{
    for (const auto& h : redirectHeaders)
        if (equalsIgnoringCase(h.name, name))
            return h.value;
    return header(name);
}

// DNS answers and TLS sessions are shared by the session's transfers.
struct HttpSession::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared()
    {
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Shared() { curl_share_cleanup(share); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
    }
};

HttpSession::HttpSession(HttpSessionConfig config)
    : config_(config)
{
    globalInit();
    shared_ = std::make_unique<Shared>();
}

HttpSession::~HttpSession() = default;

void HttpSession::send(const HttpRequest& request, std::stop_token stop, const HeadHandler& onHead,
                       const BodyHandler& onBody) const
{
    if (stop.stop_requested())
        throw HttpCancelled();

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        throw HttpError(HttpError::Kind::other, "libcurl could not be initialised");

    Transfer t;
    t.easy = easy.get();
    t.onHead = &onHead;
    t.onBody = &onBody;

    auto idle = config_.idleTimeout;
    if (request.timeout && *request.timeout < idle)
        idle = *request.timeout;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers) {
        const std::string line = h.name + ": " + h.value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }

    std::array<char, CURL_ERROR_SIZE> errorText{};
    CURL* c = easy.get();
    // What was asked over https is never sent on over plain http: a redirect
    // there would let anyone on the way replace the answer.
    const bool secure = urlOrigin(request.url).starts_with("https://");
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(request.resourceTimeout.value_or(config_.resourceTimeout).count()));
    if (config_.lowSpeedBytesPerSecond > 0 && config_.lowSpeedTime.count() > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, config_.lowSpeedBytesPerSecond);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config_.lowSpeedTime.count()));
    }
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText.data());
    curl_easy_setopt(c, CURLOPT_SHARE, shared_->share);
    if (config_.direct)
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // an empty proxy overrides the environment
    if (!config_.certificateAuthorities.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, config_.certificateAuthorities.c_str());
    if (request.method == HttpRequest::Method::head)
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBodyData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    curl_multi_add_handle(multi.get(), c);
    std::atomic<bool> cancelled{false};
    CURLM* m = multi.get();
    std::stop_callback wake(stop, [&] {
        cancelled = true;
        curl_multi_wakeup(m);
    });

    CURLcode result = CURLE_OK;
    bool done = false;
    bool idleExpired = false;
    while (!done) {
        int running = 0;
        curl_multi_perform(m, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || t.stoppedByHandler || cancelled)
            break;
        const auto quiet = Clock::now() - t.lastActivity;
        if (quiet >= idle) {
            idleExpired = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(idle - quiet);
        const int waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, 250));
        curl_multi_poll(m, nullptr, 0, waitMs, nullptr);
    }
    curl_multi_remove_handle(m, c);

    if (t.handlerError)
        std::rethrow_exception(t.handlerError);
    if (t.stoppedByHandler)
        return;
    if (cancelled || stop.stop_requested())
        throw HttpCancelled();
    if (idleExpired)
        throw HttpError(HttpError::Kind::timedOut,
                        "no data for " + std::to_string(idle.count()) + " ms");
    if (result == CURLE_UNSUPPORTED_PROTOCOL && secure) {
        char* target = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
        throw HttpError(HttpError::Kind::insecureRedirect,
                        "refused a redirect from https to " + std::string(target ? target : "another protocol"));
    }
    if (result != CURLE_OK)
        throw HttpError(kindOf(result), errorText[0] ? errorText.data() : curl_easy_strerror(result));
    // An answer without a body: its head still reaches the caller.
    t.deliverHead();
    if (t.handlerError)
        std::rethrow_exception(t.handlerError);
}

HttpResponse HttpSession::fetch(const HttpRequest& request, std::stop_token stop, std::size_t maxBodyBytes) const
{
    HttpResponse response;
    send(
        request, std::move(stop),
        [&](const HttpResponseHead& head) {
            response.head = head;
            return true;
        },
        [&](std::span<const std::byte> piece) {
            if (response.body.size() + piece.size() > maxBodyBytes)
                throw HttpError(HttpError::Kind::bodyTooLarge,
                                "more than " + std::to_string(maxBodyBytes) + " bytes");
            response.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return true;
        });
    return response;
}

std::string urlOrigin(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0)
        return {};
    const size_t end = url.find_first_of("/?#", scheme + 3);
    std::string origin(url.substr(0, end));
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return origin;
}

std::string resolveUrl(const std::string& base, const std::string& location)
{
    if (!urlOrigin(location).empty())
        return location;
    const std::string origin = base.substr(0, base.find_first_of("/?#", base.find("://") + 3));
    if (location.starts_with("//"))
        return base.substr(0, base.find("://") + 1) + location;
    if (location.starts_with('/'))
        return origin + location;
    // Relative to the base's folder.
    const std::string path = base.substr(0, base.find_first_of("?#", origin.size()));
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos || slash < origin.size() ? origin + "/" : path.substr(0, slash + 1)) + location;
}

std::string etagValue(std::string_view text, bool* weak)
{
    const std::string trimmed = trim(text);
    std::string_view etag(trimmed);
    const bool isWeak = etag.starts_with("W/") || etag.starts_with("w/");
    if (isWeak)
        etag.remove_prefix(2);
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    if (weak)
        *weak = isWeak;
    return std::string(etag);
}

bool isLowerHex(std::string_view text, size_t digits)
{
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
           });
}

std::string percentEscape(std::string_view text, bool keepSlash)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
                                || ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (unreserved || (keepSlash && ch == '/')) {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back('%');
            out.push_back(hex[ch >> 4]);
            out.push_back(hex[ch & 0x0F]);
        }
    }
    return out;
}

} // namespace nerova
