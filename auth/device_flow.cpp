/*
 * Drives one device-code sign-in as a small state machine that the caller steps. start() fetches a
 * code and sets two deadlines: the code's expiry on the seconds clock and the next poll on the
 * steady one. The caller waits until due() is true and calls poll(), which does not check that
 * itself. A poll either leaves the flow waiting or sets over_, after which further polls fail
 * until start() succeeds again. A granted poll goes through finish(), which fills result_ and asks
 * the service whose tokens they are.
 */
#include "auth/device_flow.h"

#include <algorithm>

namespace lc::auth {
namespace {

// Each slow_down adds 5 s up to the ceiling of 120: from 5 the interval goes to 10, then 15; from
// 118 it goes to 120.
constexpr std::int64_t kSlowDownStep = 5;
constexpr std::int64_t kMaxInterval = 120;

// The cause alone, so that a note repeated poll after poll reads the same each time.
const char* cause_text(TransportCause cause) {
    switch (cause) {
    case TransportCause::Resolve:
        return "the host name cannot be resolved";
    case TransportCause::Refused:
        return "no connection can be made";
    case TransportCause::TimedOut:
        return "it timed out";
    case TransportCause::Tls:
        return "the secure connection failed";
    case TransportCause::Cut:
        return "the answer was cut off";
    case TransportCause::TooLarge:
        return "the answer was too large";
    case TransportCause::Cancelled:
        return "the program is ending";
    case TransportCause::Other:
        break;
    }
    return "the network failed";
}

} // namespace

std::chrono::steady_clock::time_point steady_ticks() {
    return std::chrono::steady_clock::now();
}

DeviceFlow::DeviceFlow(IdService& id, std::string client_id, Clock clock, Ticks ticks)
    : id_(id), client_id_(std::move(client_id)), clock_(std::move(clock)),
      ticks_(std::move(ticks)) {}

const DeviceCode& DeviceFlow::start() {
    if (!token_text_ok(client_id_))
        throw SignInFailed("no usable client id: set LUMACAST_CLIENT_ID to the client id of "
                           "your registered application");
    // A throw here leaves the former code, deadlines and over_ as they were, since they are set
    // after the call.
    code_ = id_.start_device(client_id_, kSignInScopes);
    expires_at_ = clock_() + code_.expires_in;
    interval_ = code_.interval;
    // The service counts from its answer, which came before this moment.
    next_poll_ = ticks_() + std::chrono::seconds(interval_);
    over_ = false;
    return code_;
}

bool DeviceFlow::due() const {
    return ticks_() >= next_poll_;
}

std::chrono::milliseconds DeviceFlow::wait() const {
    const auto left = next_poll_ - ticks_();
    if (left <= std::chrono::steady_clock::duration::zero())
        return std::chrono::milliseconds(0);
    // Rounded down, 0.4 ms left would give 0 and send the caller back before due() holds; rounded
    // up it gives 1.
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

std::int64_t DeviceFlow::seconds_left() const {
    // An expiry already past reads as 0, not as a negative count.
    return std::max<std::int64_t>(0, expires_at_ - clock_());
}

DeviceFlow::Step DeviceFlow::poll() {
    using K = Step::Kind;
    if (over_)
        return {K::Failed, "this sign-in is over: start a new one"};
    // Checked before asking, so no request goes out for a code that has run out.
    if (clock_() >= expires_at_) {
        over_ = true;
        return {K::Failed, "the code expired before it was approved: sign in again"};
    }
    // From the moment the poll goes out: the service measures from when it arrives.
    const auto sent = ticks_();
    // Set before the request, so the interval also holds when the request throws.
    next_poll_ = sent + std::chrono::seconds(interval_);
    PollAnswer answer;
    try {
        answer = id_.poll_token(client_id_, code_.device_code);
    } catch (const TransportError& e) {
        // The network may come back before the code expires; keep trying until then.
        return {K::Waiting, std::string("no answer from the sign-in service (") +
                                cause_text(e.cause()) + "); trying again"};
    }
    switch (answer.kind) {
    case PollAnswer::Kind::Granted:
        return finish(answer.grant);
    case PollAnswer::Kind::Pending:
        return {K::Waiting, {}};
    case PollAnswer::Kind::SlowDown:
        interval_ = std::min(interval_ + kSlowDownStep, kMaxInterval);
        // The longer interval counts from the same send time: with 5 s raised to 10, the next poll
        // is due 10 s after this one went out.
        next_poll_ = sent + std::chrono::seconds(interval_);
        return {K::Waiting, "the sign-in service asked to poll less often: every " +
                                std::to_string(interval_) + " s now"};
    case PollAnswer::Kind::Denied:
        over_ = true;
        return {K::Failed, "the sign-in was denied on the service's page"};
    case PollAnswer::Kind::Expired:
        over_ = true;
        return {K::Failed, "the code expired before it was approved: sign in again"};
    case PollAnswer::Kind::Unavailable:
        // A passing fault of the service, as a cut connection is: kept up until the code
        // expires.
        return {K::Waiting,
                "the sign-in service failed for now (" + answer.message + "); trying again"};
    case PollAnswer::Kind::Failed:
        break;
    }
    over_ = true;
    return {K::Failed, "the sign-in service ended the sign-in: " + answer.message};
}

DeviceFlow::Step DeviceFlow::finish(const TokenGrant& grant) {
    over_ = true;
    const std::int64_t t = clock_();
    // Starts from a blank record, so nothing of an earlier sign-in by this object remains.
    result_ = StoredSignIn();
    result_.client_id = client_id_;
    result_.access_token = grant.access_token;
    result_.refresh_token = grant.refresh_token;
    result_.expires_at = t + grant.expires_in;
    result_.scopes = grant.scopes;
    Validation v;
    try {
        v = id_.validate(grant.access_token);
    } catch (const TransportError& e) {
        // The tokens are good; who they belong to is asked again at the next start.
        return {Step::Kind::Done, std::string("signed in, but the account could not be looked "
                                              "up yet (") +
                                      cause_text(e.cause()) + ")"};
    }
    if (v.kind == Validation::Kind::Invalid) {
        // The service turned the tokens down, so result() must not hand them out.
        result_ = StoredSignIn();
        return {Step::Kind::Failed, "the service refused the new sign-in: " + v.message};
    }
    if (v.kind == Validation::Kind::Valid) {
        result_.login = v.login;
        result_.user_id = v.user_id;
        result_.scopes = v.scopes;
        // The service counted this lifetime after t was read, so the expiry errs early rather than
        // late: t = 1000 with 14400 s left gives 15400.
        result_.expires_at = t + v.expires_in;
    }
    return {Step::Kind::Done, {}};
}

} // namespace lc::auth
