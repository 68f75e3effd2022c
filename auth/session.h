// The running program's sign-in: the token every request and the chat carry, kept alive.
// Validated at the start and every hour; refreshed when less than ten minutes are left or
// once after a 401. One refresh at a time for every user of the session, and for every running
// copy that shares the store: a copy renews under the store's renewal lock, after reading the
// store again, and only when the kept access token is still the one that needs renewing;
// otherwise it takes the one another copy kept. A refresh token is sent at most once: the
// sign-in is kept with a mark before it goes out, the new pair is kept before it is used, and
// after a refresh without a readable answer the old access token is validated instead of
// trying again.
#pragma once

#include "api/access.h"
#include "auth/id_service.h"
#include "auth/sign_in.h"
#include "auth/token_store.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lc::auth {

// The reason of a session that never had a sign-in.
inline constexpr const char* kNotSignedIn =
    "not signed in: sign in first (lumacast --login without a window)";

inline constexpr std::int64_t kValidateEvery = 3600;
inline constexpr std::int64_t kRefreshBefore = 600;
// After a check or refresh that got no answer, the next try waits this long.
inline constexpr std::int64_t kRetryAfter = 60;
// How long a copy waits for another copy's renewal (one request with its time limits).
inline constexpr std::chrono::seconds kRenewalLockWait{50};

class SignInSession final : public Access {
public:
    SignInSession(IdService& id, TokenStore& store, Clock clock = system_seconds);

    // Messages for the user: missing scopes, a sign-in that ended, a store that failed. Never
    // a secret. Called without the session's lock held.
    void set_notice(std::function<void(const std::string&)> notice);
    // Called after the access token changed (a refresh or a new sign-in), without the lock
    // held: the chat joins again with the new token.
    void set_token_listener(std::function<void()> listener);
    // Asked for a new sign-in when there is none (the window's dialog); it calls adopt() and
    // returns true on success. Without it, access_token() throws SignInNeeded.
    void set_sign_in_prompt(std::function<bool(const std::string& reason)> prompt);

    // The start of a run: loads the kept sign-in and validates it. False when there is no
    // usable sign-in; reason() says why.
    bool start();
    // Where a new sign-in went: the store that holds it, or why none does.
    struct Kept {
        bool kept = false;
        std::string where; // the store as it was written to ("the file /path/credentials")
        std::string error; // not kept: why
    };
    // A new sign-in (from the device flow): kept first, then used.
    Kept adopt(const StoredSignIn& sign_in);
    // Takes the sign-in back at the service and forgets it here (the client id stays).
    // Returns what happened, for the user.
    std::string logout();

    std::string client_id() override;
    std::string access_token() override;
    bool renew_after_401(const std::string& rejected) override;

    bool signed_in();
    // Who is signed in, the scopes and the expiry; the copy holds no token.
    StoredSignIn who();
    std::string reason();

private:
    enum class Renewal { Refreshed, KeptOld, Failed };

    std::int64_t now() const { return clock_(); }
    Status keep_locked();
    // Keeps the record unless another copy has kept a newer sign-in meanwhile, which is then
    // taken instead: a copy's stale record must never overwrite a renewed one.
    void keep_current_locked();
    // Takes the store's sign-in when it holds another access token than ours; true then.
    bool take_stored_locked(const StoreRead& read);
    // Takes what another copy kept under the store's renewal lock (held already while a
    // renewal is under way); true when it did.
    bool take_renewed_locked();
    void validate_locked();
    Renewal refresh_locked();
    Renewal check_old_locked();
    void end_locked(std::string reason);
    void note_locked(std::string message);
    void flush(std::unique_lock<std::mutex>& lock);

    IdService& id_;
    TokenStore& store_;
    Clock clock_;
    std::function<void(const std::string&)> notice_;
    std::function<void()> listener_;
    std::function<bool(const std::string&)> prompt_;

    std::mutex mutex_; // everything below, and the id service's one connection
    StoredSignIn record_;
    std::string reason_;
    std::int64_t next_validation_ = 0;
    std::int64_t next_refresh_try_ = 0;
    bool prompting_ = false;
    bool renewing_ = false;      // the store's renewal lock is held by refresh_locked()
    std::string replaced_token_; // the access token this copy's last renewal replaced
    bool token_changed_ = false;
    std::vector<std::string> pending_notes_; // said once the lock is released
};

} // namespace lc::auth
