// Small text helpers shared by every layer: byte limits, ASCII case folding and the
// lenient decimal conversion that the program's file and reply readers use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

// The longest prefix of `s` that has at most `max_bytes` bytes and does not end inside a
// UTF-8 sequence. Bytes that are no valid UTF-8 are treated as single characters.
std::string_view cut_utf8(std::string_view s, std::size_t max_bytes);

// The text up to (not including) its first NUL byte, as a C string would read it.
std::string_view up_to_nul(std::string_view s);

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Equal when the letters a-z and A-Z are compared as one case; every other byte must match.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// Hash and equality for containers keyed by names whose letter case does not count. Both are
// transparent, so a std::string_view finds a std::string key without building one.
struct AsciiNoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};
struct AsciiNoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return equals_ascii_nocase(a, b);
    }
};

// `s` with A-Z lowered and every other byte unchanged: the key under which names are indexed.
std::string ascii_fold(std::string_view s);

// Decimal conversion as the readers use it: leading blanks and tabs (and other C white
// space) skipped, an optional sign, then digits up to the first other byte. No digits give 0.
// Values beyond the 32-bit range saturate at its ends.
std::int32_t decimal_to_int32(std::string_view s);
// The same over the 64-bit range (user ids).
std::int64_t decimal_to_int64(std::string_view s);

// A user id as the service sends it: 1 to 19 decimal digits, nothing else, within the signed
// 64-bit range. Nothing for anything else (a sign, blanks, a JSON number's fraction).
std::optional<std::int64_t> parse_user_id(std::string_view s);

// Appends `value` in decimal: every value of the 64-bit range, sign included, written whole.
void append_decimal(std::string& out, std::int64_t value);

// Every byte outside the unreserved characters of URLs (A-Z a-z 0-9 - . _ ~) as %XX, so
// the text can stand in a path, a query or a mailto subject without changing their meaning.
std::string percent_encode(std::string_view s);

// A login name of the service: letters, digits and underscores only. The empty name passes.
bool is_login_name(std::string_view s);

} // namespace lc
