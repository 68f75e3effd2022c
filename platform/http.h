// The HTTPS client under every web request: one GET at a time, its reply kept apart from
// transport failures. HTTP error statuses are no exception here; the readers decide.
#pragma once

#include "base/version.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

struct HttpHeader {
    std::string name;
    std::string value;
};

// The reply of one request: the final status (after any 1xx), its status line without the
// line end, the body as received (never decompressed), whether a Location header came with
// it, and the final reply's headers in the order received.
struct HttpReply {
    long status = 0;
    std::string status_line;
    std::string body;
    bool has_location = false;
    std::vector<HttpHeader> headers;

    // The value of the first header of that name (letter case ignored); nothing without one.
    std::optional<std::string_view> header(std::string_view name) const;
};

// One request with headers of its own. Exactly `headers` go out besides Host (and, with a
// body, Content-Type form-urlencoded and Content-Length); the client adds none of its
// standing ones.
struct HttpRequest {
    std::string method = "GET"; // GET or POST
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body; // a POST's form-encoded body
    // Sent at most once, by every layer: on a connection of its own that is closed after it.
    // On a reused connection that the server had closed meanwhile, the transport library
    // sends the request again by itself; a one-use secret (a renewal token) must not go out
    // twice.
    bool once = false;
};

// The most a reply may hold; a longer one is abandoned as TransportCause::TooLarge.
inline constexpr std::size_t kMaxReplyBytes = 16u << 20;
inline constexpr std::size_t kMaxReplyHeaderBytes = 64u << 10;

// Why a request got no complete reply, mapped once from the transport library so that callers
// and tests never read its English.
enum class TransportCause {
    Resolve,   // the host name could not be resolved
    Refused,   // no connection could be made
    TimedOut,  // connecting, the TLS handshake or the reply took too long
    Tls,       // TLS handshake or certificate verification failed
    Cut,       // the connection ended before the reply was whole, or the reply was malformed
    TooLarge,  // the reply (or its headers) passed kMaxReplyBytes (kMaxReplyHeaderBytes)
    Cancelled, // the client's cancel flag was set
    Other,
};

// A request that got no complete reply: name resolution, refused or lost connection, TLS
// handshake or certificate verification, time-out, malformed or oversized reply. The message
// names the URL and the cause; it never holds a credential.
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const std::string& message,
                            TransportCause cause = TransportCause::Other)
        : std::runtime_error(message), cause_(cause) {}
    TransportCause cause() const { return cause_; }

private:
    TransportCause cause_;
};

// The API credentials every request carries. Kept out of messages and traces.
struct HttpCredentials {
    std::string client_id;
    std::string access_token;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends one GET with the client's standing headers and returns the complete reply.
    // Throws TransportError.
    virtual HttpReply get(const std::string& url) = 0;
    // Sends one request with its own headers. Throws TransportError; a client that cannot
    // (most test doubles of the first API) throws std::logic_error.
    virtual HttpReply send(const HttpRequest& request);
};

// Names the program and its version, so a server's operators can tell who asks.
inline constexpr std::string_view kUserAgent = "Lumacast/" LUMACAST_VERSION;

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
    // When it turns true (from any thread, or a signal handler), the request under way is
    // abandoned within a second and later ones fail at once: TransportCause::Cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// The real client: libcurl over OpenSSL with one reused handle (connections are kept and
// reused), HTTP/1.1, https only, the proxy of https_proxy/no_proxy, redirects not followed, cookies
// kept in memory, certificate chain and host name verified, replies capped at kMaxReplyBytes.
// Move-only.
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
    HttpReply send(const HttpRequest& request) override;

private:
    HttpReply perform(const std::string& method, const std::string& url);

    struct Handle;
    std::unique_ptr<Handle> handle_;
};

} // namespace lc
