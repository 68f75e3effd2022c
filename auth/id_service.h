// The sign-in service's endpoints (device code, token, validate, revoke) as a public client
// without a secret uses them. Answers are read with a JSON library and every value is checked
// before it is handed on; error texts from the service are cut short and stripped of control
// characters. No token or code ever goes into a URL or a message.
#pragma once

#include "platform/http.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lc::auth {

// The sign-in service refused a request or answered in a way that cannot be read. The
// message is meant for the user and holds no secret.
class SignInFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeviceCode {
    std::string device_code; // a secret until it is used up
    std::string user_code;
    std::string verification_uri;
    std::int64_t expires_in = 0;
    std::int64_t interval = 5;
};

struct TokenGrant {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_in = 0;
    std::vector<std::string> scopes;
};

struct PollAnswer {
    // Unavailable: a server error (5xx), which may pass like a cut connection.
    enum class Kind { Granted, Pending, SlowDown, Denied, Expired, Unavailable, Failed };
    Kind kind = Kind::Failed;
    TokenGrant grant;    // Granted
    std::string message; // Failed: what the service said
};

struct RefreshAnswer {
    enum class Kind {
        Granted,
        Refused, // the refresh token is not (or no longer) good: sign in again
        Failed,  // any other answer: the token may or may not have been used
    };
    Kind kind = Kind::Failed;
    TokenGrant grant;
    std::string message;
};

struct Validation {
    enum class Kind { Valid, Invalid, Failed };
    Kind kind = Kind::Failed;
    std::string client_id;
    std::string login;
    std::string user_id;
    std::vector<std::string> scopes;
    std::int64_t expires_in = 0;
    std::string message; // Invalid, Failed
};

// The longest answer read; the service's answers are a few hundred bytes.
inline constexpr std::size_t kMaxIdAnswerBytes = 64u << 10;
// The longest text of the service's that goes into a message.
inline constexpr std::size_t kMaxServiceMessageBytes = 200;

class IdService {
public:
    // `host` is HOST[:PORT] (std::invalid_argument otherwise); requests go to https://host.
    IdService(HttpClient& http, const std::string& host);

    // Each throws TransportError when no answer came.
    // Throws SignInFailed when the service refuses or the answer cannot be read.
    DeviceCode start_device(const std::string& client_id, std::string_view scopes);
    PollAnswer poll_token(const std::string& client_id, const std::string& device_code);
    RefreshAnswer refresh(const std::string& client_id, const std::string& refresh_token);
    Validation validate(const std::string& access_token);
    // Throws SignInFailed when the service did not take it back.
    void revoke(const std::string& client_id, const std::string& token);

    const std::string& host() const { return host_; }

private:
    HttpReply post(const std::string& path, const std::string& body, bool once = false);

    HttpClient& http_;
    std::string host_;
};

// The text of the service's error answer ("message", else "error"), cut and cleaned; a
// generic text when there is none.
std::string service_message(const std::string& body);

} // namespace lc::auth
