// The secret part of the follow alert page's address. The page is served on loopback, where
// every program of the machine and every web page a browser opens can send it requests; only
// a client that was given the whole address (the streamer's broadcasting software) knows the
// key, so nothing else can read the page or its stream of follows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lc::overlay {

// A key is this many characters of the URL-safe base64 alphabet (A-Z a-z 0-9 - _): 192 bits.
inline constexpr std::size_t kKeyLength = 32;

// A fresh key from the system's random source; nothing when the system gives no randomness.
std::optional<std::string> make_key();

// True for a key of the form make_key() gives. A key edited by hand into anything else (too
// short to be secret, or with characters that would change what the path means) is to be
// replaced with a fresh one, never used.
bool is_key(std::string_view key);

} // namespace lc::overlay
