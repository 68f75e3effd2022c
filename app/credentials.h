// The API credentials (client id and access token): from the environment, else from the
// system keyring, else asked for once and stored in the keyring. The values never go into a
// message; errors name the credential only.
#pragma once

#include "app/options.h"
#include "platform/http.h"

#include <memory>
#include <optional>
#include <string_view>

namespace lc {

inline constexpr std::string_view kClientIdVariable = "LUMACAST_CLIENT_ID";
inline constexpr std::string_view kAccessTokenVariable = "LUMACAST_ACCESS_TOKEN";

// Where the credentials are kept between runs (the system keyring).
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // What is stored; an empty field was not stored. nullopt: nothing stored, or no keyring
    // service answered.
    virtual std::optional<HttpCredentials> load() = 0;
    // Stores both values. False: no keyring service took them.
    virtual bool save(const HttpCredentials& credentials) = 0;
    // Whether a keyring service answered the last load (asks it when there was none yet).
    virtual bool available() = 0;
};

// Asks the user for both values.
class CredentialPrompt {
public:
    virtual ~CredentialPrompt() = default;
    // `keyring_available` false: the values entered hold for this run only, and the prompt
    // says so. nullopt: cancelled.
    virtual std::optional<HttpCredentials> ask(bool keyring_available) = 0;
};

// A text the credentials may not hold: a control character (it would end a header or chat
// line). Returns false for such a value.
bool credential_text_ok(std::string_view value);

class Credentials {
public:
    // `store` and `prompt` may be null (no keyring; no one to ask).
    Credentials(EnvLookup env, std::unique_ptr<CredentialStore> store,
                std::unique_ptr<CredentialPrompt> prompt);

    // Without a window: the environment, then the store when one is given; never asks.
    static Credentials headless(EnvLookup env, std::unique_ptr<CredentialStore> store = nullptr);

    // Both values. LUMACAST_CLIENT_ID and LUMACAST_ACCESS_TOKEN each override their own value;
    // what they leave open comes from the store; what is still missing is asked for once
    // through the prompt (both values), and the answer is stored. The result is kept for the
    // life of this object. Throws std::runtime_error ("No API credentials: ...") when the
    // values cannot be had (cancelled, or nobody to ask), or when a value holds a control
    // character; the message names the credential, never its value.
    HttpCredentials get();

    // After get(): true when the values entered could not be stored (no keyring service), so
    // they hold for this run only.
    bool for_this_run_only() const { return for_this_run_only_; }

private:
    EnvLookup env_;
    std::unique_ptr<CredentialStore> store_;
    std::unique_ptr<CredentialPrompt> prompt_;
    std::optional<HttpCredentials> cached_;
    bool for_this_run_only_ = false;
};

} // namespace lc
