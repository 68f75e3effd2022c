/*
 * Performs HTTPS requests over one libcurl easy handle and turns the outcome of a transfer into a
 * filled HttpReply or a TransportError that names a cause. The constructor sets the options that
 * hold for the client's whole life; get and send then set what differs per request, and both end
 * in perform, which runs the transfer. Meanwhile curl calls back into Handle, whose callbacks fill
 * the reply, watch the size limits and poll the cancel flag. That state is shared by successive
 * requests, so one client must not run two at once.
 */
#include "base/text.h"
#include "platform/http.h"

#include <curl/curl.h>
#include <mutex>
#include <string_view>

namespace lc {
namespace {

// Global setup has to come before the first handle is made. If it throws, call_once leaves the
// flag unset, so the next client tries again.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

bool has_control_char(std::string_view s) {
    // A CR or LF would end the header line and start another one. The bytes are read as unsigned
    // because a signed char would make UTF-8 bytes from 0x80 up negative, hence below 0x20. A tab
    // (0x09) is refused too.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

std::string_view trim_line_end(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// "Name: value", or "Name;" for an empty value, which is how curl is told to send the header
// with nothing after the colon instead of leaving it out.
std::string header_line(std::string_view name, std::string_view value) {
    std::string line(name);
    if (value.empty()) {
        line += ';';
    } else {
        line += ": ";
        line += value;
    }
    return line;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Both the connect timeout and the low-speed limit arrive as CURLE_OPERATION_TIMEDOUT. Cancelled
// and TooLarge are not chosen here: perform recognises those two before it asks for a cause.
TransportCause cause_of(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransportCause::Resolve;
    case CURLE_COULDNT_CONNECT:
        return TransportCause::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return TransportCause::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return TransportCause::Tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
        return TransportCause::Cut;
    default:
        return TransportCause::Other;
    }
}

} // namespace

// curl keeps raw pointers to this object, its error buffer and its header lists. It therefore
// lives behind a unique_ptr, so its address stays the same when the client is moved.
struct CurlHttpClient::Handle {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* request_headers = nullptr; // of the request under way, when it brings its own
    curl_slist* resolve = nullptr;
    std::string ca_file;
    char error[CURL_ERROR_SIZE] = {};
    HttpReply* reply = nullptr; // the reply being received
    // Counts the header bytes of one whole request, interim responses included; perform sets it
    // back to zero.
    std::size_t header_bytes = 0;
    // Set by a callback that gave up on the reply: what to say instead of curl's write error.
    const char* too_large = nullptr;
    const std::atomic<bool>* cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(); }
    // Called about once a second even while nothing moves: a non-zero return aborts.
    static int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<const Handle*>(data)->cancelled() ? 1 : 0;
    }

    ~Handle() {
        // The easy handle goes first because it still refers to the lists freed below.
        // curl_slist_free_all accepts a null list.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(request_headers);
        curl_slist_free_all(resolve);
    }

    void append_header(const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list intact, so `headers`
        // is replaced only after the check and the destructor can still free it.
        curl_slist* next = curl_slist_append(headers, line.c_str());
        if (!next)
            throw std::bad_alloc();
        headers = next;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Handle*>(user);
        const size_t n = size * count;
        // curl delivers the body in pieces. The sum is tested before appending, so the stored body
        // does not grow past the limit.
        if (self->reply->body.size() + n > kMaxReplyBytes) {
            self->too_large = "the reply is over 16 MB";
            return CURL_WRITEFUNC_ERROR; // ends the transfer
        }
        self->reply->body.append(data, n);
        return n;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Handle*>(user);
        const size_t n = size * count;
        self->header_bytes += n;
        if (self->header_bytes > kMaxReplyHeaderBytes) {
            self->too_large = "the reply's headers are over 64 KB";
            return 0; // ends the transfer
        }
        const std::string_view line = trim_line_end(std::string_view(data, n));
        HttpReply& reply = *self->reply;
        if (line.starts_with("HTTP/")) {
            // A new response begins (an interim 1xx reply comes before the final one).
            reply.status_line.assign(line);
            reply.has_location = false;
            reply.headers.clear();
            return n;
        }
        // Only the first colon splits the line: "X-Time: 10:30" gives the name "X-Time" and the
        // value "10:30".
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return n; // the blank line that ends the headers, or a malformed one
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (equals_ascii_nocase(name, "location") && !value.empty())
            reply.has_location = true;
        reply.headers.push_back({std::string(name), std::string(value)});
        return n;
    }
};

namespace {

// curl_easy_setopt is variadic and converts nothing, so T must be exactly the type curl reads for
// the option. That is why numbers are passed as 1L or cast to long.
template <typename T> void set(CURL* easy, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string("libcurl option refused: ") + curl_easy_strerror(rc));
}

} // namespace

CurlHttpClient::CurlHttpClient(const HttpCredentials& credentials, CurlClientOptions options) {
    if (has_control_char(credentials.client_id))
        throw std::invalid_argument("the client id holds a control character");
    if (has_control_char(credentials.access_token))
        throw std::invalid_argument("the access token holds a control character");
    init_curl_once();

    // From here on handle_ owns whatever is created, so an exception later in the constructor
    // still frees the easy handle and the lists.
    handle_ = std::make_unique<Handle>();
    Handle& h = *handle_;
    h.easy = curl_easy_init();
    if (!h.easy)
        throw std::runtime_error("libcurl could not create a handle");

    // Exactly these request headers besides Host; "Accept: */*" is replaced, and curl adds
    // no User-Agent or Accept-Encoding of its own.
    h.append_header("Accept: application/vnd.twitchtv.v5+json");
    h.append_header("User-Agent: " + std::string(kUserAgent));
    h.append_header(header_line("Client-ID", credentials.client_id));
    h.append_header(header_line("OAuth", credentials.access_token));
    h.append_header("Accept-Encoding: identity");
    for (const std::string& entry : options.resolve) {
        curl_slist* next = curl_slist_append(h.resolve, entry.c_str());
        if (!next)
            throw std::bad_alloc();
        h.resolve = next;
    }
    h.ca_file = std::move(options.ca_file);

    // These options stay on the handle from one request to the next. Those that send changes
    // (method, header list, connection reuse) are set again by get.
    CURL* e = h.easy;
    set(e, CURLOPT_ERRORBUFFER, h.error);
    set(e, CURLOPT_HTTPGET, 1L);
    set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(e, CURLOPT_PROTOCOLS_STR, "https");
    // No CURLOPT_PROXY: libcurl takes https_proxy, HTTPS_PROXY and no_proxy from the
    // environment, so a user behind a proxy reaches the service through it.
    set(e, CURLOPT_FOLLOWLOCATION, 0L);        // a redirect is handed to the caller
    set(e, CURLOPT_HTTP_CONTENT_DECODING, 0L); // bodies as sent
    set(e, CURLOPT_COOKIEFILE, "");            // cookie engine on, in memory only
    set(e, CURLOPT_NOSIGNAL, 1L);
    set(e, CURLOPT_HTTPHEADER, h.headers);
    if (h.resolve)
        set(e, CURLOPT_RESOLVE, h.resolve);
    set(e, CURLOPT_SSL_VERIFYPEER, 1L);
    set(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // With a CA file given, the default certificate directory is switched off, so that it adds no
    // further authorities to those in the file.
    if (!h.ca_file.empty()) {
        set(e, CURLOPT_CAINFO, h.ca_file.c_str());
        set(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(e, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::chrono::milliseconds(options.connect_timeout).count()));
    set(e, CURLOPT_LOW_SPEED_LIMIT, kHttpLowSpeedBytes);
    set(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
    set(e, CURLOPT_WRITEFUNCTION, &Handle::on_body);
    set(e, CURLOPT_WRITEDATA, &h);
    set(e, CURLOPT_HEADERFUNCTION, &Handle::on_header);
    set(e, CURLOPT_HEADERDATA, &h);
    // Only the pointer is kept, so the flag must outlive the client's requests. Without a flag no
    // progress callback is installed and a transfer cannot be cancelled.
    h.cancel = options.cancel;
    if (h.cancel) {
        set(e, CURLOPT_XFERINFOFUNCTION, &Handle::on_progress);
        set(e, CURLOPT_XFERINFODATA, &h);
        set(e, CURLOPT_NOPROGRESS, 0L);
    }
}

CurlHttpClient::~CurlHttpClient() = default;
// A move hands over the Handle and leaves handle_ null in the source, which get and send test
// before use.
CurlHttpClient::CurlHttpClient(CurlHttpClient&& other) noexcept = default;
CurlHttpClient& CurlHttpClient::operator=(CurlHttpClient&& other) noexcept = default;

// Undoes what an earlier send may have left on the handle. After a POST with `once` set, for
// example, the handle would still hold the POST method, that request's headers and the demand for
// a fresh connection.
HttpReply CurlHttpClient::get(const std::string& url) {
    if (!handle_)
        throw std::logic_error("request on a moved-from HTTP client");
    Handle& h = *handle_;
    set(h.easy, CURLOPT_HTTPGET, 1L);
    set(h.easy, CURLOPT_HTTPHEADER, h.headers);
    set(h.easy, CURLOPT_FRESH_CONNECT, 0L);
    set(h.easy, CURLOPT_FORBID_REUSE, 0L);
    return perform("GET", url);
}

HttpReply CurlHttpClient::send(const HttpRequest& request) {
    if (!handle_)
        throw std::logic_error("request on a moved-from HTTP client");
    if (request.method != "GET" && request.method != "POST")
        throw std::invalid_argument("unsupported HTTP method " + request.method);
    Handle& h = *handle_;
    // The previous request's list is kept until now because the handle still pointed to it. Both
    // get and send install a list again before they perform, so the freed one is not used for a
    // transfer.
    curl_slist_free_all(h.request_headers);
    h.request_headers = nullptr;
    // Without these, curl would add "Accept: */*" and, for a POST, "Expect: 100-continue".
    std::vector<std::string> lines = {"Accept:", "Expect:", "Accept-Encoding: identity"};
    for (const HttpHeader& header : request.headers) {
        if (has_control_char(header.name) || has_control_char(header.value))
            throw std::invalid_argument("the header " + header.name + " holds a control character");
        lines.push_back(header_line(header.name, header.value));
    }
    for (const std::string& line : lines) {
        curl_slist* next = curl_slist_append(h.request_headers, line.c_str());
        if (!next)
            throw std::bad_alloc();
        h.request_headers = next;
    }
    // CURLOPT_POSTFIELDS selects POST and stores the pointer without copying, so the body must
    // stay unchanged until perform returns; the caller's `request` outlives that. The explicit
    // size lets a body with zero bytes in it go out whole.
    if (request.method == "POST") {
        set(h.easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        set(h.easy, CURLOPT_POSTFIELDS, request.body.c_str());
    } else {
        set(h.easy, CURLOPT_HTTPGET, 1L);
    }
    set(h.easy, CURLOPT_HTTPHEADER, h.request_headers);
    // curl resends a request only on a connection it reused, so a fresh one sends it once.
    set(h.easy, CURLOPT_FRESH_CONNECT, request.once ? 1L : 0L);
    set(h.easy, CURLOPT_FORBID_REUSE, request.once ? 1L : 0L);
    return perform(request.method, request.url);
}

HttpReply CurlHttpClient::perform(const std::string& method, const std::string& url) {
    Handle& h = *handle_;
    const auto cancelled = [&] {
        return TransportError(method + " " + url + " cancelled: the program is ending",
                              TransportCause::Cancelled);
    };
    if (h.cancelled())
        throw cancelled();
    HttpReply reply;
    h.reply = &reply;
    // Clears what the last request left behind. A stale too_large, for example, would make a later
    // connection failure look like an oversized reply.
    h.error[0] = '\0';
    h.header_bytes = 0;
    h.too_large = nullptr;
    set(h.easy, CURLOPT_URL, url.c_str());
    const CURLcode rc = curl_easy_perform(h.easy);
    h.reply = nullptr;
    // Only transfer failures land here. A 404 or a redirect is a completed transfer and goes back
    // to the caller as an ordinary reply.
    if (rc != CURLE_OK) {
        if (rc == CURLE_ABORTED_BY_CALLBACK && h.cancelled())
            throw cancelled();
        // Tested before cause_of, which would file curl's write error under Other.
        if (h.too_large)
            throw TransportError(method + " " + url + " failed: " + h.too_large,
                                 TransportCause::TooLarge);
        // The buffer holds the more detailed text but may be empty, in which case curl's general
        // text for the code is used.
        const std::string cause = h.error[0] ? std::string(h.error) : curl_easy_strerror(rc);
        throw TransportError(method + " " + url + " failed: " + cause, cause_of(rc));
    }
    long status = 0;
    curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0 || reply.status_line.empty())
        throw TransportError(method + " " + url + " failed: the reply has no status line",
                             TransportCause::Cut);
    reply.status = status;
    return reply;
}

} // namespace lc
