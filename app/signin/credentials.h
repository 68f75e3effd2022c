// The sign-in of a run. LUMACAST_ACCESS_TOKEN is used as it is (no refresh, nothing kept);
// otherwise the kept sign-in, validated at the start and kept alive by a session. The client
// id of a new sign-in: LUMACAST_CLIENT_ID, else the one built in, else the one kept from an
// earlier answer, else the window asks once. Secrets never go into a message.
#pragma once

#include "api/access.h"
#include "app/main/program_stages.h"
#include "app/options.h"
#include "auth/device_flow.h"
#include "auth/id_service.h"
#include "auth/login.h"
#include "auth/session.h"
#include "auth/token_store.h"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace lc {

inline constexpr std::string_view kClientIdVariable = "LUMACAST_CLIENT_ID";
inline constexpr std::string_view kAccessTokenVariable = "LUMACAST_ACCESS_TOKEN";

// The client id of the build (CMake option LUMACAST_CLIENT_ID); empty when none.
std::string built_in_client_id();

struct ClientIdChoice {
    enum class Source { Environment, BuiltIn, Kept, None };
    std::string id;
    Source source = Source::None;
};

// The first of: the environment, the built-in id, the kept one. Throws std::runtime_error
// naming the variable when the environment's value cannot be used.
ClientIdChoice choose_client_id(const EnvLookup& env, std::string_view built_in,
                                const std::string& kept);

// What a run signs in with, assembled once at its start.
class ProgramSignIn {
public:
    struct Parts {
        std::unique_ptr<auth::TokenStore> store; // the keyring, the file, memory in tests
        std::unique_ptr<HttpClient> http;        // null: libcurl with the options' CA file
        auth::Clock clock = auth::system_seconds;
        auth::Ticks ticks = auth::steady_ticks; // the waits between the polls of a sign-in
        std::string built_in_client_id = lc::built_in_client_id();
    };
    // Throws std::runtime_error for an unusable LUMACAST_ variable.
    ProgramSignIn(const Options& options, const EnvLookup& env, Parts parts);

    // Loads and validates the kept sign-in (nothing with LUMACAST_ACCESS_TOKEN). What the
    // user must know (missing scopes, a refused file, a sign-in that ended) goes to
    // `notice`, which is also kept for later messages of the session.
    void start(std::function<void(const std::string&)> notice);

    std::shared_ptr<Access> access() const { return access_; }
    // Null with LUMACAST_ACCESS_TOKEN.
    auth::SignInSession* session() const { return session_.get(); }
    auth::IdService& id_service() { return *id_; }
    auth::TokenStore& store() { return *store_; }
    auth::Clock clock() const { return clock_; }
    auth::Ticks ticks() const { return ticks_; }

    // The client id for a new sign-in (see above).
    ClientIdChoice client_id();
    // Keeps the client id the user entered, so that it is asked for once only.
    Status keep_client_id(const std::string& id);

    // What the stages need: the token, asked for before each first request and for the chat.
    ProgramStagesConfig stages_config() const;

    // `lumacast --login` and `--logout`: the exit status; one line on err for a failure.
    int login(const auth::LoginIo& io);
    int logout(std::ostream& out, std::ostream& err);

private:
    EnvLookup env_;
    std::string built_in_;
    auth::Clock clock_;
    auth::Ticks ticks_;
    std::unique_ptr<auth::TokenStore> store_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<auth::IdService> id_;
    std::shared_ptr<auth::SignInSession> session_;
    std::shared_ptr<Access> access_;
    std::string fixed_client_id_;
};

// Waits that Ctrl-C (SIGINT) or SIGTERM ends early, for the headless login. One at a time.
class InterruptibleWait {
public:
    InterruptibleWait();
    ~InterruptibleWait();
    InterruptibleWait(const InterruptibleWait&) = delete;
    InterruptibleWait& operator=(const InterruptibleWait&) = delete;
    // False when a signal came.
    bool operator()(std::chrono::milliseconds time);
};

} // namespace lc
