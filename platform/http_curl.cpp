#include "base/text.h"
#include "platform/http.h"

#include <curl/curl.h>
#include <mutex>
#include <string_view>

namespace lc {
namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

bool has_control_char(std::string_view s) {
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

} // namespace

struct CurlHttpClient::Handle {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    std::string ca_file;
    char error[CURL_ERROR_SIZE] = {};
    HttpReply* reply = nullptr; // the reply being received

    ~Handle() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(resolve);
    }

    void append_header(const std::string& line) {
        curl_slist* next = curl_slist_append(headers, line.c_str());
        if (!next)
            throw std::bad_alloc();
        headers = next;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Handle*>(user);
        self->reply->body.append(data, size * count);
        return size * count;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Handle*>(user);
        const std::string_view line = trim_line_end(std::string_view(data, size * count));
        if (line.starts_with("HTTP/")) {
            // A new response begins (an interim 1xx reply comes before the final one).
            self->reply->status_line.assign(line);
            self->reply->has_location = false;
        } else if (line.size() > 9 && equals_ascii_nocase(line.substr(0, 9), "location:")) {
            std::string_view value = line.substr(9);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            if (!value.empty())
                self->reply->has_location = true;
        }
        return size * count;
    }
};

namespace {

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

    handle_ = std::make_unique<Handle>();
    Handle& h = *handle_;
    h.easy = curl_easy_init();
    if (!h.easy)
        throw std::runtime_error("libcurl could not create a handle");

    // Exactly these request headers besides Host; "Accept: */*" is replaced, and curl adds
    // no User-Agent or Accept-Encoding of its own.
    h.append_header("Accept: application/vnd.twitchtv.v5+json");
    h.append_header("User-Agent: Mozilla/3.0 (compatible; Indy Library)");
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

    CURL* e = h.easy;
    set(e, CURLOPT_ERRORBUFFER, h.error);
    set(e, CURLOPT_HTTPGET, 1L);
    set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(e, CURLOPT_PROTOCOLS_STR, "https");
    set(e, CURLOPT_PROXY, "");                 // no proxy, whatever the environment says
    set(e, CURLOPT_FOLLOWLOCATION, 0L);        // a redirect is handed to the caller
    set(e, CURLOPT_HTTP_CONTENT_DECODING, 0L); // bodies as sent
    set(e, CURLOPT_COOKIEFILE, "");            // cookie engine on, in memory only
    set(e, CURLOPT_NOSIGNAL, 1L);
    set(e, CURLOPT_HTTPHEADER, h.headers);
    if (h.resolve)
        set(e, CURLOPT_RESOLVE, h.resolve);
    set(e, CURLOPT_SSL_VERIFYPEER, 1L);
    set(e, CURLOPT_SSL_VERIFYHOST, 2L);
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
}

CurlHttpClient::~CurlHttpClient() = default;
CurlHttpClient::CurlHttpClient(CurlHttpClient&& other) noexcept = default;
CurlHttpClient& CurlHttpClient::operator=(CurlHttpClient&& other) noexcept = default;

HttpReply CurlHttpClient::get(const std::string& url) {
    if (!handle_)
        throw std::logic_error("request on a moved-from HTTP client");
    Handle& h = *handle_;
    HttpReply reply;
    h.reply = &reply;
    h.error[0] = '\0';
    set(h.easy, CURLOPT_URL, url.c_str());
    const CURLcode rc = curl_easy_perform(h.easy);
    h.reply = nullptr;
    if (rc != CURLE_OK) {
        const std::string cause = h.error[0] ? std::string(h.error) : curl_easy_strerror(rc);
        throw TransportError("GET " + url + " failed: " + cause);
    }
    long status = 0;
    curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0 || reply.status_line.empty())
        throw TransportError("GET " + url + " failed: the reply has no status line");
    reply.status = status;
    return reply;
}

} // namespace lc
