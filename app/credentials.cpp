/*
 * Gathers the client id and access token field by field from three sources in falling priority:
 * environment, store, prompt. Credentials::get() asks the next source only while a field is still
 * empty, and caches the result only when both are filled. A failed call therefore leaves nothing
 * cached, and the next one goes through the sources again.
 */
#include "app/credentials.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace lc {
namespace {

const std::string kHowToGive = "Set LUMACAST_CLIENT_ID and LUMACAST_ACCESS_TOKEN, or start "
                               "Lumacast with its window to enter them.";

// The value of an environment variable; empty counts as unset. A value that cannot be used
// is an error that names the variable.
std::optional<std::string> from_env(const EnvLookup& env, std::string_view name) {
    // Calling an empty std::function would throw, so a missing lookup counts as no variable set.
    if (!env)
        return std::nullopt;
    std::optional<std::string> value = env(name);
    if (!value || value->empty())
        return std::nullopt;
    if (!credential_text_ok(*value))
        throw std::runtime_error(std::string(name) + " holds a control character");
    return value;
}

// A stored value that cannot be used counts as not stored (the prompt replaces it).
void take_stored(std::string& field, const std::string& stored) {
    // A field already filled from the environment is kept; only an open one takes the stored
    // value.
    if (field.empty() && credential_text_ok(stored))
        field = stored;
}

void check_entered(const std::string& value, const char* what) {
    if (value.empty())
        throw std::runtime_error(std::string("No API credentials: the ") + what +
                                 " was left empty. " + kHowToGive);
    if (!credential_text_ok(value))
        throw std::runtime_error(std::string("The ") + what + " entered holds a control character");
}

std::string missing_text(const HttpCredentials& c) {
    if (c.client_id.empty() && c.access_token.empty())
        return "the client id and the access token are";
    return c.client_id.empty() ? "the client id is" : "the access token is";
}

} // namespace

bool credential_text_ok(std::string_view value) {
    for (const char ch : value) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20; the
        // cast keeps UTF-8 text such as 0xC3 0xA9 acceptable.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

Credentials::Credentials(EnvLookup env, std::unique_ptr<CredentialStore> store,
                         std::unique_ptr<CredentialPrompt> prompt)
    : env_(std::move(env)), store_(std::move(store)), prompt_(std::move(prompt)) {}

Credentials Credentials::headless(EnvLookup env, std::unique_ptr<CredentialStore> store) {
    return Credentials(std::move(env), std::move(store), nullptr);
}

HttpCredentials Credentials::get() {
    if (cached_)
        return *cached_;

    HttpCredentials result;
    const std::optional<std::string> env_id = from_env(env_, kClientIdVariable);
    const std::optional<std::string> env_token = from_env(env_, kAccessTokenVariable);
    if (env_id)
        result.client_id = *env_id;
    if (env_token)
        result.access_token = *env_token;

    // Captures the result by reference, so each call judges the fields as they are by then.
    const auto complete = [&result] {
        return !result.client_id.empty() && !result.access_token.empty();
    };
    if (!complete() && store_) {
        if (const std::optional<HttpCredentials> stored = store_->load()) {
            take_stored(result.client_id, stored->client_id);
            take_stored(result.access_token, stored->access_token);
        }
    }

    if (!complete()) {
        if (!prompt_)
            throw std::runtime_error("No API credentials: " + missing_text(result) +
                                     " not given. " + kHowToGive);
        const bool keyring = store_ && store_->available();
        const std::optional<HttpCredentials> entered = prompt_->ask(keyring);
        if (!entered)
            throw std::runtime_error("No API credentials: the credentials dialog was cancelled. "
                                     "Press Refresh to enter them, or set LUMACAST_CLIENT_ID "
                                     "and LUMACAST_ACCESS_TOKEN.");
        // Both values are checked before saving, so an empty or unusable entry never reaches the
        // store.
        check_entered(entered->client_id, "client id");
        check_entered(entered->access_token, "access token");
        // Without a keyring save() is not called at all. What is stored is the pair as entered,
        // even where the environment overrides one of the values for this run.
        for_this_run_only_ = !(keyring && store_->save(*entered));
        // The environment still wins for the value it gives.
        if (!env_id)
            result.client_id = entered->client_id;
        if (!env_token)
            result.access_token = entered->access_token;
    }

    cached_ = result;
    return result;
}

} // namespace lc
