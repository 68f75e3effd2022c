// One entry of the system keyring, as the sign-in store needs it, and the keyring module's
// entry point. Nothing here needs Qt: the module and the program meet on this interface.
#pragma once

#include <chrono>
#include <string>

namespace lc {

// The keyring entry: service "lumacast", key "signin", the sign-in's "key=value" text.
inline constexpr const char* kKeyringService = "lumacast";
inline constexpr const char* kKeyringSignInKey = "signin";
// Where earlier versions kept a client id entered by hand; read when there is no sign-in yet.
inline constexpr const char* kKeyringOldClientIdKey = "client_id";

// How long one keyring request may take before the keyring counts as not there.
inline constexpr std::chrono::milliseconds kKeyringTimeout{10000};

// One entry of the service "lumacast" in the system keyring, read, written or removed.
class KeyringAccess {
public:
    enum class Answer {
        Done,
        NotFound,  // no such entry (read, remove)
        NoService, // no keyring answered in time, or it refused (locked, denied)
    };
    virtual ~KeyringAccess() = default;
    virtual Answer read(const std::string& key, std::string& text) = 0;
    virtual Answer write(const std::string& key, const std::string& text) = 0;
    virtual Answer remove(const std::string& key) = 0;
};

// The keyring module: one function, named kKeyringModuleEntry, of type KeyringModuleEntry.
// It makes a Qt core application when the process has none (kept until the access is
// destroyed) and returns the access, or null.
inline constexpr const char* kKeyringModuleEntry = "lumacast_keyring_open_v1";
using KeyringModuleEntry = KeyringAccess* (*)(long long timeout_ms);

} // namespace lc
