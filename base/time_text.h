// Timestamps as the service writes them: RFC 3339 in UTC ("2022-05-24T22:22:08Z", a fraction
// of a second allowed), kept as whole seconds since 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS[.fraction]Z" (also "+00:00" for Z); nothing for
// any other text, a date that does not exist, or a year outside 1970..9999.
std::optional<std::int64_t> parse_rfc3339_utc(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970 (0 to the end of 9999).
std::string format_rfc3339_utc(std::int64_t seconds);
// The same, appended to `out`.
void append_rfc3339_utc(std::string& out, std::int64_t seconds);

// "YYYY-MM-DDTHH:MM:SS+HH:MM" (ISO 8601) of seconds since 1970 in the local time zone, with its
// offset, so that a log read later or elsewhere still tells the moment.
std::string format_iso8601_local(std::int64_t seconds);

} // namespace lc
