#include "auth/session.h"

#include "platform/file_lock.h"

#include <utility>

namespace lc::auth {
namespace {

// A request that failed before anything reached the service: the refresh token is unused.
bool never_sent(TransportCause cause) {
    return cause == TransportCause::Resolve || cause == TransportCause::Refused ||
           cause == TransportCause::Tls;
}

} // namespace

SignInSession::SignInSession(IdService& id, TokenStore& store, Clock clock)
    : id_(id), store_(store), clock_(std::move(clock)) {}

void SignInSession::set_notice(std::function<void(const std::string&)> notice) {
    notice_ = std::move(notice);
}

void SignInSession::set_token_listener(std::function<void()> listener) {
    listener_ = std::move(listener);
}

void SignInSession::set_sign_in_prompt(std::function<bool(const std::string&)> prompt) {
    prompt_ = std::move(prompt);
}

void SignInSession::note_locked(std::string message) {
    pending_notes_.push_back(std::move(message));
}

// Says what piled up while the lock was held, with the lock released.
void SignInSession::flush(std::unique_lock<std::mutex>& lock) {
    std::vector<std::string> notes;
    notes.swap(pending_notes_);
    const bool changed = std::exchange(token_changed_, false);
    lock.unlock();
    if (notice_)
        for (const std::string& note : notes)
            notice_(note);
    if (changed && listener_)
        listener_();
    lock.lock();
}

Status SignInSession::keep_locked() {
    Status kept = store_.save(record_);
    if (!kept)
        note_locked("The sign-in could not be kept in " + store_.where() + " (" + kept.error() +
                    "): it holds for this run only.");
    return kept;
}

bool SignInSession::take_stored_locked(const StoreRead& read) {
    // The token this copy renewed away is older, not newer: a store that could not take the
    // renewal still holds it, and its renewal token is spent.
    if (read.status != StoreRead::Status::Found || !read.sign_in.signed_in() ||
        read.sign_in.access_token == record_.access_token ||
        read.sign_in.access_token == replaced_token_)
        return false;
    record_ = read.sign_in;
    reason_.clear();
    next_validation_ = now() + kValidateEvery;
    next_refresh_try_ = 0;
    token_changed_ = true;
    return true;
}

bool SignInSession::take_renewed_locked() {
    const std::string lock_path = store_.renewal_lock_path();
    if (lock_path.empty())
        return false;
    if (renewing_)
        return take_stored_locked(store_.load());
    const FileLock lock = FileLock::take(lock_path, kRenewalLockWait);
    return lock.held() && take_stored_locked(store_.load());
}

void SignInSession::keep_current_locked() {
    if (!take_renewed_locked())
        (void)keep_locked(); // a failure is noted
}

void SignInSession::end_locked(std::string reason) {
    // Another copy may have renewed the sign-in that failed here: then it goes on with that.
    if (take_renewed_locked())
        return;
    record_.forget_tokens();
    reason_ = std::move(reason);
    (void)keep_locked(); // a failure is noted
    note_locked(reason_);
}

bool SignInSession::start() {
    std::unique_lock lock(mutex_);
    const StoreRead read = store_.load();
    record_ = read.sign_in;
    reason_ = kNotSignedIn;
    if (read.status == StoreRead::Status::Refused ||
        read.status == StoreRead::Status::Unavailable) {
        // Said once, here; a request that needs the sign-in then says that there is none.
        record_ = StoredSignIn();
        note_locked(read.reason);
    }
    if (record_.signed_in()) {
        reason_.clear();
        if (record_.refresh_in_flight) {
            // The last run sent its refresh token and never kept the answer: it may be spent.
            record_.refresh_token.clear();
            record_.refresh_in_flight = false;
            (void)keep_locked(); // a failure is noted
        }
        validate_locked();
        if (record_.signed_in())
            for (std::string& note : missing_scope_notes(record_.scopes))
                note_locked(std::move(note));
    }
    const bool ok = record_.signed_in();
    flush(lock);
    return ok;
}

void SignInSession::validate_locked() {
    const std::int64_t t = now();
    Validation v;
    try {
        v = id_.validate(record_.access_token);
    } catch (const TransportError&) {
        // Offline: the requests themselves will say so; check again soon.
        next_validation_ = t + kRetryAfter;
        return;
    }
    switch (v.kind) {
    case Validation::Kind::Valid:
        // The token belongs to this application; refreshes must name the same one.
        record_.client_id = v.client_id;
        record_.login = v.login;
        record_.user_id = v.user_id;
        record_.scopes = v.scopes;
        record_.expires_at = t + v.expires_in;
        next_validation_ = t + kValidateEvery;
        keep_current_locked();
        return;
    case Validation::Kind::Invalid:
        if (t >= record_.expires_at) {
            // Only an expiry is mended by a refresh; anything else ends the sign-in.
            if (refresh_locked() == Renewal::Refreshed)
                next_validation_ = t + kValidateEvery;
            return;
        }
        end_locked("The sign-in is no longer valid (revoked, or the password was changed): "
                   "sign in again. Nothing else is lost.");
        return;
    case Validation::Kind::Failed:
        next_validation_ = t + kRetryAfter;
        return;
    }
}

SignInSession::Renewal SignInSession::check_old_locked() {
    const std::int64_t t = now();
    Validation v;
    try {
        v = id_.validate(record_.access_token);
    } catch (const TransportError&) {
        return t < record_.expires_at ? Renewal::KeptOld : Renewal::Failed;
    }
    if (v.kind == Validation::Kind::Valid) {
        record_.expires_at = t + v.expires_in;
        (void)keep_locked(); // a failure is noted
        return Renewal::KeptOld;
    }
    if (v.kind == Validation::Kind::Invalid) {
        end_locked("The sign-in could not be renewed: sign in again.");
        return Renewal::Failed;
    }
    return t < record_.expires_at ? Renewal::KeptOld : Renewal::Failed;
}

SignInSession::Renewal SignInSession::refresh_locked() {
    const std::int64_t t = now();
    if (record_.refresh_token.empty()) {
        if (t < record_.expires_at)
            return Renewal::KeptOld;
        end_locked("The sign-in has expired and cannot be renewed: sign in again.");
        return Renewal::Failed;
    }
    if (t < next_refresh_try_)
        return t < record_.expires_at ? Renewal::KeptOld : Renewal::Failed;

    // One renewal at a time across every copy that shares the store; under the lock the store
    // is the truth: what another copy renewed meanwhile is taken, not renewed again.
    FileLock lock;
    struct Renewing {
        bool& flag;
        ~Renewing() { flag = false; }
    } renewing{renewing_};
    if (const std::string lock_path = store_.renewal_lock_path(); !lock_path.empty()) {
        lock = FileLock::take(lock_path, kRenewalLockWait);
        if (!lock.held()) {
            note_locked("The sign-in was not renewed now (" + lock.error() + ").");
            next_refresh_try_ = t + kRetryAfter;
            return t < record_.expires_at ? Renewal::KeptOld : Renewal::Failed;
        }
        renewing_ = true;
        const StoreRead read = store_.load();
        if (take_stored_locked(read))
            return Renewal::Refreshed;
        if (read.status == StoreRead::Status::Found &&
            read.sign_in.access_token == record_.access_token) {
            // Ours, as kept: a mark or a spent token of another copy's try counts here too.
            record_.refresh_token = read.sign_in.refresh_token;
            if (read.sign_in.refresh_in_flight) {
                record_.refresh_token.clear();
                (void)keep_locked(); // a failure is noted
                return check_old_locked();
            }
            if (record_.refresh_token.empty())
                return t < record_.expires_at ? Renewal::KeptOld : check_old_locked();
        }
    }

    // Kept with the mark first: a crash while the request is out must not lead the next run
    // to send the same refresh token again.
    record_.refresh_in_flight = true;
    (void)keep_locked(); // a failure is noted
    RefreshAnswer answer;
    try {
        answer = id_.refresh(record_.client_id, record_.refresh_token);
    } catch (const TransportError& e) {
        record_.refresh_in_flight = false;
        if (never_sent(e.cause())) {
            next_refresh_try_ = t + kRetryAfter;
            (void)keep_locked(); // a failure is noted
            return t < record_.expires_at ? Renewal::KeptOld : Renewal::Failed;
        }
        // It may have reached the service and used the token up.
        record_.refresh_token.clear();
        (void)keep_locked(); // a failure is noted
        return check_old_locked();
    }
    switch (answer.kind) {
    case RefreshAnswer::Kind::Granted:
        replaced_token_ = record_.access_token;
        record_.access_token = answer.grant.access_token;
        record_.refresh_token = answer.grant.refresh_token;
        record_.expires_at = t + answer.grant.expires_in;
        if (!answer.grant.scopes.empty())
            record_.scopes = answer.grant.scopes;
        record_.refresh_in_flight = false;
        (void)keep_locked(); // a failure is noted
        token_changed_ = true;
        return Renewal::Refreshed;
    case RefreshAnswer::Kind::Refused:
        end_locked("The sign-in has expired or was revoked (" + answer.message +
                   "): sign in again.");
        return Renewal::Failed;
    case RefreshAnswer::Kind::Failed:
        break;
    }
    // An unreadable answer or a server error: the token may be spent all the same.
    record_.refresh_in_flight = false;
    record_.refresh_token.clear();
    (void)keep_locked(); // a failure is noted
    return check_old_locked();
}

SignInSession::Kept SignInSession::adopt(const StoredSignIn& sign_in) {
    std::unique_lock lock(mutex_);
    record_ = sign_in;
    record_.refresh_in_flight = false;
    reason_.clear();
    next_validation_ = now() + kValidateEvery;
    next_refresh_try_ = 0;
    Kept result;
    const Status kept = keep_locked();
    result.kept = static_cast<bool>(kept);
    // Asked after the save: a keyring that refused the write has handed it to the file.
    result.where = store_.where();
    if (!kept)
        result.error = kept.error();
    for (std::string& note : missing_scope_notes(record_.scopes))
        note_locked(std::move(note));
    token_changed_ = true;
    flush(lock);
    return result;
}

std::string SignInSession::logout() {
    std::unique_lock lock(mutex_);
    std::string result;
    StoredSignIn taken_back = record_;
    if (!taken_back.signed_in()) {
        // A sign-in that is not used because others may read it is the one that most needs
        // taking back.
        const StoreRead read = store_.load();
        if (read.status == StoreRead::Status::Refused && read.exposed.signed_in())
            taken_back = read.exposed;
    }
    if (taken_back.signed_in()) {
        try {
            id_.revoke(taken_back.client_id, taken_back.access_token);
            result = "Signed out: the sign-in of " +
                     (taken_back.login.empty() ? std::string("this account") : taken_back.login) +
                     " was revoked and forgotten.";
        } catch (const std::exception& e) {
            result = std::string("The sign-in was forgotten here, but the service could not "
                                 "revoke it (") +
                     e.what() + "); remove it under Connections in the account's settings.";
        }
    } else {
        result = "Not signed in: nothing to revoke.";
    }
    record_ = taken_back;
    record_.forget_tokens(); // the client id stays, so it is not asked for again
    reason_ = kNotSignedIn;
    if (const Status kept = store_.save(record_); !kept)
        result += " It could not be removed from " + store_.where() + ": " + kept.error();
    return result;
}

std::string SignInSession::client_id() {
    std::lock_guard lock(mutex_);
    return record_.client_id;
}

std::string SignInSession::access_token() {
    std::unique_lock lock(mutex_);
    if (!record_.signed_in() && prompt_ && !prompting_) {
        prompting_ = true;
        const std::string why = reason_;
        lock.unlock();
        bool adopted = false;
        try {
            adopted = prompt_(why);
        } catch (...) {
            lock.lock();
            prompting_ = false;
            throw;
        }
        lock.lock();
        prompting_ = false;
        if (!adopted && !record_.signed_in())
            throw SignInNeeded("Not signed in: the sign-in was cancelled. Press Refresh to "
                               "sign in.");
    }
    if (!record_.signed_in())
        throw SignInNeeded(reason_.empty() ? std::string(kNotSignedIn) : reason_);
    const std::int64_t t = now();
    if (t >= next_validation_)
        validate_locked();
    if (record_.signed_in() && record_.expires_at - t < kRefreshBefore)
        refresh_locked();
    flush(lock);
    if (!record_.signed_in())
        throw SignInNeeded(reason_);
    return record_.access_token;
}

bool SignInSession::renew_after_401(const std::string& rejected) {
    std::unique_lock lock(mutex_);
    if (!record_.signed_in())
        return false;
    // Another user of the session renewed it meanwhile: repeat with the new token.
    if (record_.access_token != rejected)
        return true;
    const Renewal r = refresh_locked();
    flush(lock);
    return r == Renewal::Refreshed;
}

bool SignInSession::signed_in() {
    std::lock_guard lock(mutex_);
    return record_.signed_in();
}

StoredSignIn SignInSession::who() {
    std::lock_guard lock(mutex_);
    StoredSignIn copy = record_;
    copy.access_token.clear();
    copy.refresh_token.clear();
    return copy;
}

std::string SignInSession::reason() {
    std::lock_guard lock(mutex_);
    return reason_;
}

} // namespace lc::auth
