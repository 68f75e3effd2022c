// Where a sign-in is kept between runs: an interface, with the file `credentials` in the data
// folder (owner-only) and memory for tests. The keyring lives with the window (app/gui).
#pragma once

#include "auth/sign_in.h"
#include "base/status.h"

#include <optional>
#include <string>

namespace lc::auth {

struct StoreRead {
    enum class Status {
        Found,
        Empty,       // nothing kept yet
        Unavailable, // the store cannot be reached (no keyring service, locked)
        Refused,     // there is something, and it must not be used; `reason` says why
    };
    Status status = Status::Empty;
    StoredSignIn sign_in;
    std::string reason; // Unavailable, Refused: for the user, no secret
    // Refused because others may read it: what the file holds all the same, only to be taken
    // back at the service (never to be used).
    StoredSignIn exposed;
};

class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual StoreRead load() = 0;
    // Fails with why it could not be kept.
    virtual Status save(const StoredSignIn& sign_in) = 0;
    // Forgets everything kept.
    virtual Status clear() = 0;
    // For messages: "the system keyring", "the file /path/credentials".
    virtual std::string where() const = 0;
    // The file whose lock every running copy that reads this store takes to renew the
    // sign-in, so that a renewal token is sent once; empty: the store is this process's own.
    virtual std::string renewal_lock_path() const { return {}; }
};

class MemoryTokenStore final : public TokenStore {
public:
    StoreRead load() override;
    Status save(const StoredSignIn& sign_in) override;
    Status clear() override;
    std::string where() const override { return "memory"; }
    std::string renewal_lock_path() const override { return lock_path; }

    // Tests: how often save() was called, and a failure to give on the next saves.
    int saves = 0;
    std::string fail_saves;
    std::string lock_path; // as a store that several processes share would name it

private:
    std::optional<StoredSignIn> kept_;
};

// The file's text: "key=value" lines under a comment line. parse_sign_in reads at most
// kMaxSignInText bytes, ignores unknown keys and refuses values that fail the checks.
inline constexpr std::size_t kMaxSignInText = 16u << 10;
std::string format_sign_in(const StoredSignIn& sign_in);
std::optional<StoredSignIn> parse_sign_in(std::string_view text);

inline constexpr const char* kCredentialsFileName = "credentials";

// The file `credentials` in the data folder, for machines without a keyring service. It is
// written owner-only (0600) by a temporary file and a rename, and refused when anyone but
// its owner may read or write it, when it is no plain file, or when another user owns it.
class FileTokenStore final : public TokenStore {
public:
    // `data_dir` with its trailing '/'.
    explicit FileTokenStore(std::string data_dir);
    StoreRead load() override;
    Status save(const StoredSignIn& sign_in) override;
    Status clear() override;
    std::string where() const override { return "the file " + path_; }
    // Beside the file: copies that read the file through the same path share it.
    std::string renewal_lock_path() const override { return path_ + ".lock"; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace lc::auth
