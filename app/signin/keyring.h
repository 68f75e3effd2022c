// Where the program keeps the sign-in: the system keyring (Secret Service or KWallet), and
// where no keyring service answers, the owner-only file `credentials` in the data folder.
// The keyring itself is reached through KeyringAccess: Qt's keyring library in the window
// program, and the same code in a module that `lumacast` loads only when a run needs the
// kept sign-in, so that a run with its token in the environment loads no Qt library at all.
#pragma once

#include "app/options.h"
#include "app/signin/credentials.h"
#include "app/signin/keyring_access.h"
#include "auth/token_store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lc {

// The sign-in in the keyring. A keyring that did not answer once counts as not there for the
// rest of the run. Never falls back to a file by itself.
class KeyringTokenStore final : public auth::TokenStore {
public:
    explicit KeyringTokenStore(std::unique_ptr<KeyringAccess> keyring);
    auth::StoreRead load() override;
    Status save(const auth::StoredSignIn& sign_in) override;
    Status clear() override;
    std::string where() const override { return "the system keyring (service \"lumacast\")"; }
    // One keyring entry serves every copy of the user: the lock is in the user's runtime
    // folder ($XDG_RUNTIME_DIR), else in $XDG_STATE_HOME (~/.local/state).
    std::string renewal_lock_path() const override;
    bool available();
    // Whether the keyring held a sign-in when it last answered.
    bool holds_sign_in() const { return holds_sign_in_; }

private:
    // No keyring service: once a request found none, the next ones do not wait for it again,
    // unless one answered in this run (a moment's time-out of a keyring that is there).
    bool gone() const { return available_ == false && !answered_; }

    std::unique_ptr<KeyringAccess> keyring_;
    std::optional<bool> available_; // unknown until the first request
    bool answered_ = false;         // a request got an answer in this run
    bool holds_sign_in_ = false;
};

// The keyring when it answers, else the file. What is kept in the keyring is removed from
// the file, so a secret is never in both. `notice` hears that the file is used when the
// file is first made.
class FallbackTokenStore final : public auth::TokenStore {
public:
    FallbackTokenStore(std::unique_ptr<KeyringTokenStore> keyring,
                       std::unique_ptr<auth::FileTokenStore> file,
                       std::function<void(const std::string&)> notice);
    auth::StoreRead load() override;
    Status save(const auth::StoredSignIn& sign_in) override;
    Status clear() override;
    std::string where() const override;
    std::string renewal_lock_path() const override;
    // Whether the sign-in goes to the file (no keyring service answered).
    bool uses_file();

private:
    void note_file();

    std::unique_ptr<KeyringTokenStore> keyring_;
    std::unique_ptr<auth::FileTokenStore> file_;
    std::function<void(const std::string&)> notice_;
    bool noted_ = false;
    std::optional<bool> saved_to_file_; // where the last save went
};

// The program's store: `keyring`, else `data_dir`/credentials.
std::unique_ptr<FallbackTokenStore>
make_program_store(const std::string& data_dir, std::unique_ptr<KeyringAccess> keyring,
                   std::function<void(const std::string&)> notice);

// The sign-in of this run, kept in the program's store. `notice` hears what the user must
// know about it.
std::unique_ptr<ProgramSignIn> program_sign_in(const Options& options,
                                               std::unique_ptr<KeyringAccess> keyring,
                                               std::function<void(const std::string&)> notice);

// The keyring through the module at `path`, loaded at the first request. A module that
// cannot be loaded is a keyring that is not there; `notice` hears why, once.
std::unique_ptr<KeyringAccess>
keyring_from_module(std::string path, std::function<void(const std::string&)> notice,
                    std::chrono::milliseconds timeout = kKeyringTimeout);

} // namespace lc
