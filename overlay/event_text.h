// The messages of the page's event stream (server-sent events), each one whole frame. Names
// come from the service and from viewers: they travel as JSON strings, so no character of
// theirs can end the frame or start another, and the page puts them in as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lc::overlay {

// Names are cut to this many bytes (at a character's end): the service allows 25 characters,
// so only a hostile or broken text is ever cut.
inline constexpr std::size_t kNameBytes = 100;

// The first text of every stream: how long the browser waits before it connects again.
std::string greeting_text();
// Keeps a quiet connection busy, so that one whose reader went away is noticed by the failed
// write; the browser ignores it.
std::string_view ping_text();

// `event: follow` with {"login":...,"name":...}; an empty display name shows the login.
std::string follow_text(std::string_view login, std::string_view display_name);
// `event: wave` with {"count":N}: many follows at once, shown as one line.
std::string wave_text(std::int64_t count);
// `event: state` with {"count":N or null,"latest":...}: what the count and latest-follower
// lines show; sent on every change and first on every new stream.
std::string state_text(std::optional<std::int64_t> count, std::string_view latest);

} // namespace lc::overlay
