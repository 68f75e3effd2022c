// The HTTPS client under every web request: one GET at a time, its reply kept apart from
// transport failures. HTTP error statuses are no exception here; the readers decide.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lc {

// The reply of one GET: the final status (after any 1xx), its status line without the line
// end, the body as received (never decompressed), and whether a Location header came with it.
struct HttpReply {
    long status = 0;
    std::string status_line;
    std::string body;
    bool has_location = false;
};

// A request that got no complete reply: name resolution, refused or lost connection, TLS
// handshake or certificate verification, time-out, malformed reply. The message names the
// URL and the cause; it never holds a credential.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The API credentials every request carries. Kept out of messages and traces.
struct HttpCredentials {
    std::string client_id;
    std::string access_token;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends one GET and returns the complete reply. Throws TransportError.
    virtual HttpReply get(const std::string& url) = 0;
};

// Time-outs of the curl client.
inline constexpr std::chrono::seconds kHttpConnectTimeout{10};
// A transfer that moves fewer than kHttpLowSpeedBytes bytes per second for
// kHttpLowSpeedTime is aborted: this is the read time-out (also while waiting for a reply).
inline constexpr long kHttpLowSpeedBytes = 1;
inline constexpr std::chrono::seconds kHttpLowSpeedTime{30};

struct CurlClientOptions {
    // Trusted root certificates (PEM); empty: the system store.
    std::string ca_file;
    // Connection set-up including the TLS handshake.
    std::chrono::seconds connect_timeout = kHttpConnectTimeout;
    std::chrono::seconds low_speed_time = kHttpLowSpeedTime;
    // Tests only: fixed name-to-address entries in curl's "HOST:PORT:ADDRESS" form.
    std::vector<std::string> resolve;
};

// The real client: libcurl over OpenSSL with one reused handle (connections are kept and
// reused), HTTP/1.1, https only, no proxy, redirects not followed, cookies kept in memory,
// certificate chain and host name verified. Move-only.
class CurlHttpClient final : public HttpClient {
public:
    // Throws std::invalid_argument when a credential holds a control character (it would
    // end its header line), naming the credential but never its value.
    explicit CurlHttpClient(const HttpCredentials& credentials, CurlClientOptions options = {});
    ~CurlHttpClient() override;
    CurlHttpClient(CurlHttpClient&& other) noexcept;
    CurlHttpClient& operator=(CurlHttpClient&& other) noexcept;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpReply get(const std::string& url) override;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

} // namespace lc
