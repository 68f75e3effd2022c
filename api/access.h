// The sign-in that requests to today's API carry: the application's client id and a user
// access token. The program's sign-in keeps the token alive (refresh, validation); a token
// given in the environment is used as it is.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace lc {

// The user has to sign in (again): there is no token, or the service refused it and no
// refresh helped. The message says what to do; it never holds a token.
class SignInNeeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Access {
public:
    virtual ~Access() = default;
    virtual std::string client_id() = 0;
    // The token to send now; it may be refreshed first when it is close to its expiry.
    // Throws SignInNeeded when there is none.
    virtual std::string access_token() = 0;
    // A request that carried `rejected` was answered 401. True when a new token is ready to
    // repeat the request with (refreshed once, one refresh at a time); false when the user
    // has to sign in again.
    virtual bool renew_after_401(const std::string& rejected) = 0;
};

// A fixed pair, as LUMACAST_ACCESS_TOKEN gives it: nothing to refresh.
class FixedAccess final : public Access {
public:
    FixedAccess(std::string client_id, std::string access_token)
        : client_id_(std::move(client_id)), access_token_(std::move(access_token)) {}
    std::string client_id() override { return client_id_; }
    std::string access_token() override {
        if (access_token_.empty())
            throw SignInNeeded("no access token: sign in first");
        return access_token_;
    }
    bool renew_after_401(const std::string&) override { return false; }

private:
    std::string client_id_;
    std::string access_token_;
};

} // namespace lc
