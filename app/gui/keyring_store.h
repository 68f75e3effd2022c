// Where the window and the headless login keep the sign-in: the system keyring (Secret
// Service or KWallet, through QtKeychain), and where no keyring service answers, the
// owner-only file `credentials` in the data folder.
#pragma once

#include "app/credentials.h"
#include "app/options.h"
#include "auth/token_store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lc::gui {

// The keyring entry: service "lumacast", key "signin", the sign-in's "key=value" text.
inline constexpr const char* kKeyringService = "lumacast";
inline constexpr const char* kKeyringSignInKey = "signin";
// Where earlier versions kept a client id entered by hand; read when there is no sign-in yet.
inline constexpr const char* kKeyringOldClientIdKey = "client_id";

// How long one keyring request may take before the keyring counts as not there.
inline constexpr std::chrono::milliseconds kKeyringTimeout{10000};

// The system keyring. Each request runs to its end in a local event loop (user input held
// back) or until the time-out. No service, no session bus, a locked or refused keyring:
// Unavailable for the rest of the run. Never falls back to a plain file by itself. Needs a
// QCoreApplication.
class KeyringTokenStore final : public auth::TokenStore {
public:
    explicit KeyringTokenStore(std::chrono::milliseconds timeout = kKeyringTimeout);
    auth::StoreRead load() override;
    Status save(const auth::StoredSignIn& sign_in) override;
    Status clear() override;
    std::string where() const override { return "the system keyring (service \"lumacast\")"; }
    bool available();

private:
    std::chrono::milliseconds timeout_;
    std::optional<bool> available_; // unknown until the first request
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
    // Whether the sign-in goes to the file (no keyring service answered).
    bool uses_file();

private:
    void note_file();

    std::unique_ptr<KeyringTokenStore> keyring_;
    std::unique_ptr<auth::FileTokenStore> file_;
    std::function<void(const std::string&)> notice_;
    bool noted_ = false;
};

// The program's store: the keyring, else `data_dir`/credentials.
std::unique_ptr<FallbackTokenStore>
make_program_store(const std::string& data_dir, std::function<void(const std::string&)> notice);

// The sign-in of this run, kept in the program's store. `notice` hears what the user must
// know about it.
std::unique_ptr<ProgramSignIn> program_sign_in(const Options& options,
                                               std::function<void(const std::string&)> notice);

} // namespace lc::gui
