/*
 * Decides what a run signs in with and hands that to the stages and to the login and logout
 * commands. The constructor settles one of two modes: with a token in the environment `session_`
 * stays null, and otherwise the session is also the access object. The other methods branch on
 * that null pointer. Client ids pass through one selection function, whether they serve a fixed
 * token or a new sign-in. The last part turns SIGINT and SIGTERM into a readable pipe, so that a
 * timed wait can end early.
 */
#include "app/signin/credentials.h"

#include "auth/device_flow.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#ifndef LUMACAST_BUILT_IN_CLIENT_ID
#define LUMACAST_BUILT_IN_CLIENT_ID ""
#endif

namespace lc {
namespace {

// The environment's value; empty counts as unset. One that could end a header or chat line
// is an error naming the variable, never the value.
std::optional<std::string> from_env(const EnvLookup& env, std::string_view name) {
    // An empty std::function would throw when called, so a missing lookup reads as every variable
    // unset.
    if (!env)
        return std::nullopt;
    std::optional<std::string> value = env(name);
    if (!value || value->empty())
        return std::nullopt;
    if (!auth::token_text_ok(*value))
        throw std::runtime_error(std::string(name) +
                                 " holds a blank, a control character or too many characters");
    return value;
}

const char* const kNoClientId =
    "No client id: set LUMACAST_CLIENT_ID to the client id of a \"Public\" application "
    "registered at dev.twitch.tv/console (the README says how), then sign in with "
    "lumacast --login.";

} // namespace

std::string built_in_client_id() {
    return LUMACAST_BUILT_IN_CLIENT_ID;
}

// An unusable environment value throws out of from_env and does not fall through, whereas an
// unusable built-in or kept id is passed over for the next source. With the variable set to "abc",
// the result is {"abc", Environment} whatever the other two hold.
ClientIdChoice choose_client_id(const EnvLookup& env, std::string_view built_in,
                                const std::string& kept) {
    using S = ClientIdChoice::Source;
    if (auto id = from_env(env, kClientIdVariable))
        return {*id, S::Environment};
    if (auth::token_text_ok(built_in))
        return {std::string(built_in), S::BuiltIn};
    if (auth::token_text_ok(kept))
        return {kept, S::Kept};
    return {};
}

// The HTTP client must exist before the id service, which is built on it, and the session is built
// on that service in turn.
ProgramSignIn::ProgramSignIn(const Options& options, const EnvLookup& env, Parts parts)
    : env_(env), built_in_(std::move(parts.built_in_client_id)), clock_(std::move(parts.clock)),
      ticks_(std::move(parts.ticks)), store_(std::move(parts.store)), http_(std::move(parts.http)) {
    if (!http_) {
        CurlClientOptions curl;
        curl.ca_file = options.ca_file;
        http_ = std::make_unique<CurlHttpClient>(HttpCredentials{}, curl);
    }
    id_ = std::make_unique<auth::IdService>(*http_, options.id_host);
    if (auto token = from_env(env_, kAccessTokenVariable)) {
        // A token given by hand is used as it is: nothing to refresh, nothing kept.
        fixed_client_id_ = choose_client_id(env_, built_in_, std::string()).id;
        // The client id may still be empty here; that becomes an error only when stages_config's
        // credentials callback runs.
        access_ = std::make_shared<FixedAccess>(fixed_client_id_, *token);
        return;
    }
    session_ = std::make_shared<auth::SignInSession>(*id_, *store_, clock_);
    access_ = session_;
}

void ProgramSignIn::start(std::function<void(const std::string&)> notice) {
    if (!session_)
        return;
    session_->set_notice(std::move(notice));
    (void)session_->start();
}

// The store is read on each call, so an id saved by keep_client_id counts the next time.
ClientIdChoice ProgramSignIn::client_id() {
    const auth::StoreRead kept = store_->load();
    return choose_client_id(env_, built_in_, kept.sign_in.client_id);
}

Status ProgramSignIn::keep_client_id(const std::string& id) {
    if (!auth::token_text_ok(id))
        return Status::failed("the client id holds a blank or a control character");
    auth::StoreRead kept = store_->load();
    // Only a record that was found is carried over, so its other fields survive the new id; after
    // any other status the save starts from an empty record.
    if (kept.status != auth::StoreRead::Status::Found)
        kept.sign_in = auth::StoredSignIn();
    kept.sign_in.client_id = id;
    return store_->save(kept.sign_in);
}

ProgramStagesConfig ProgramSignIn::stages_config() const {
    ProgramStagesConfig config;
    // The callbacks hold their own shared reference, which also keeps the session alive behind the
    // raw pointer below, as both are the same object in that mode.
    const std::shared_ptr<Access> access = access_;
    const bool fixed = !session_;
    config.credentials = [access, fixed] {
        // The token first: it may sign in, which settles the client id.
        HttpCredentials c;
        c.access_token = access->access_token();
        c.client_id = access->client_id();
        if (fixed && c.client_id.empty())
            throw SignInNeeded(kNoClientId);
        return c;
    };
    config.access = access;
    auth::SignInSession* session = session_.get();
    // This pointer is not owning: own_login must not be called after this ProgramSignIn is
    // destroyed.
    auth::IdService* id = id_.get();
    config.own_login = [access, session, id]() -> std::string {
        const std::string token = access->access_token(); // signs in where nobody is yet
        if (session)
            return session->who().login;
        // A token given by hand: the service says whose it is.
        try {
            const auth::Validation v = id->validate(token);
            return v.kind == auth::Validation::Kind::Valid && auth::login_text_ok(v.login)
                       ? v.login
                       : std::string();
        } catch (const std::exception&) {
            return {}; // offline: the requests that follow say so
        }
    };
    return config;
}

int ProgramSignIn::login(const auth::LoginIo& io) {
    if (!session_) {
        io.err << "lumacast: LUMACAST_ACCESS_TOKEN is set: unset it to sign in\n";
        return auth::kExitSignInFailed;
    }
    ClientIdChoice id;
    try {
        // The lookup throws when the environment's client id is unusable; here that becomes an
        // error line and an exit status.
        id = client_id();
    } catch (const std::exception& e) {
        io.err << "lumacast: " << e.what() << '\n';
        return auth::kExitSignInFailed;
    }
    if (id.id.empty()) {
        io.err << "lumacast: " << kNoClientId << '\n';
        return auth::kExitSignInFailed;
    }
    session_->set_notice(
        [&io](const std::string& note) { io.err << "lumacast: " << note << '\n'; });
    const int status = auth::run_login(*id_, *session_, id.id, clock_, io, ticks_);
    // The notice refers to the caller's `io`, so it must not stay in the session after this call.
    session_->set_notice(nullptr);
    return status;
}

int ProgramSignIn::logout(std::ostream& out, std::ostream& err) {
    if (!session_) {
        err << "lumacast: LUMACAST_ACCESS_TOKEN is set: there is no kept sign-in to revoke\n";
        return auth::kExitSignInFailed;
    }
    // The session is started before logout so that it has loaded the kept sign-in to act on.
    session_->set_notice([](const std::string&) {}); // a failed check says nothing here
    (void)session_->start();
    const std::string said = session_->logout();
    out << said << '\n';
    return auth::kExitSignedIn;
}

namespace {

// The write end of the pipe for the signal handler, or -1 while no wait object exists.
std::atomic<int> g_interrupt_fd{-1};

extern "C" void on_interrupt(int) {
    const int fd = g_interrupt_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
}

// The pipe and the saved signal actions are shared by the whole process, so a second live
// InterruptibleWait would overwrite those of the first.
int g_pipe[2] = {-1, -1};
struct sigaction g_old_int {};
struct sigaction g_old_term {};

} // namespace

InterruptibleWait::InterruptibleWait() {
    // Non-blocking, so that the handler's write cannot hang on a full pipe.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make a pipe for Ctrl-C");
    // Published before the handlers are installed, so the first signal already finds the pipe.
    g_interrupt_fd = g_pipe[1];
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_old_int);
    ::sigaction(SIGTERM, &action, &g_old_term);
}

// The old actions come back first and the descriptor is withdrawn before the pipe closes;
// otherwise a late signal could write to a closed or reused descriptor.
InterruptibleWait::~InterruptibleWait() {
    ::sigaction(SIGINT, &g_old_int, nullptr);
    ::sigaction(SIGTERM, &g_old_term, nullptr);
    g_interrupt_fd = -1;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
}

bool InterruptibleWait::operator()(std::chrono::milliseconds time) {
    // The byte is never read out, so after one signal every later wait on this object returns
    // false at once.
    pollfd p{g_pipe[0], POLLIN, 0};
    // A negative time would make poll wait without limit, so -5 becomes 0; the upper bound of one
    // hour keeps the value within int, so 5,000,000 ms waits 3,600,000.
    const int ms = static_cast<int>(std::clamp<std::int64_t>(time.count(), 0, 3'600'000));
    for (;;) {
        const int rc = ::poll(&p, 1, ms);
        if (rc < 0 && errno == EINTR) {
            // The handler wrote to the pipe before poll was interrupted; look again at once.
            if (::poll(&p, 1, 0) > 0)
                return false;
            continue;
        }
        // Zero means that the time ran out; a readable pipe, or a poll error other than EINTR,
        // gives false.
        return rc == 0;
    }
}

} // namespace lc
