/*
 * Text helpers that work on bytes and do not depend on the locale: cutting UTF-8, comparing and
 * hashing without regard to ASCII case, reading and writing decimal numbers, and encoding for
 * URLs. The number readers come in two kinds: the lenient ones skip leading blanks, stop at the
 * first other character and clamp, while the user id reader refuses whatever is not entirely a
 * number in range.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace lc {

namespace {

// Length of the UTF-8 sequence that starts with `lead`, or 1 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // Bytes from F5 up also arrive here and count as single bytes.
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    // C0 and C1 are left out because they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    return 1;
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

// Returns the longest prefix within the limit that splits no whole sequence; a stray or broken
// byte counts as one. With a limit of 2, "aé" (61 C3 A9) becomes "a", as the two bytes of the é
// would end at 3.
std::string_view cut_utf8(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes)
        return s;
    std::size_t pos = 0;
    while (pos < max_bytes) {
        std::size_t len = sequence_length(static_cast<unsigned char>(s[pos]));
        // A sequence counts whole only when all its continuation bytes are there.
        for (std::size_t k = 1; k < len; ++k) {
            if (pos + k >= s.size() || !is_continuation(static_cast<unsigned char>(s[pos + k]))) {
                len = 1;
                break;
            }
        }
        if (pos + len > max_bytes)
            break;
        pos += len;
    }
    return s.substr(0, pos);
}

std::string_view up_to_nul(std::string_view s) {
    const auto nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Only A-Z and a-z are matched with each other; bytes of other letters must be equal.
// AsciiNoCaseHash must fold the same way, or equal names would land in different buckets.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

std::size_t AsciiNoCaseHash::operator()(std::string_view s) const noexcept {
    // FNV-1a over the folded bytes, so names that differ only in A-Z/a-z hash alike.
    std::uint64_t h = 14695981039346656037ULL;
    for (char c : s) {
        h ^= static_cast<unsigned char>(ascii_lower(c));
        h *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
}

std::string ascii_fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

// Without digits the result is 0, and "12ab" gives 12. Values out of range stop at the nearest
// limit.
std::int64_t decimal_to_int64(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    // The magnitude of the lowest value is one more than that of the highest, so digits are
    // gathered unsigned up to this bound and the sign is applied at the end.
    constexpr std::uint64_t min_abs = max + 1;
    std::uint64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // The test comes before the multiplication so that nothing wraps. At 922337203685477580 a
        // next digit 8 still gives exactly `min_abs`, while a 9 saturates.
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        // saturate; the rest of the digits cannot bring it back
        value = value > (min_abs - digit) / 10 ? min_abs : value * 10 + digit;
    }
    // `min_abs` does not fit in a signed 64-bit value, so it cannot be converted and then negated
    // like the others.
    if (negative)
        return value == min_abs ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value > max ? max : value);
}

std::int32_t decimal_to_int32(std::string_view s) {
    // Clamped a second time to the narrower range: "3000000000" gives 2147483647 instead of
    // wrapping to a negative number.
    const std::int64_t value = decimal_to_int64(s);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void append_decimal(std::string& out, std::int64_t value) {
    // 19 digits and a sign: the longest a signed 64-bit value can be.
    char digits[std::numeric_limits<std::int64_t>::digits10 + 2];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec; // the buffer holds every value of the type
    // to_chars writes no terminating NUL, so the end pointer sets the length.
    out.append(digits, end);
}

// No sign or blank is accepted, but leading zeros are: "007" gives 7.
std::optional<std::int64_t> parse_user_id(std::string_view s) {
    if (s.empty() || s.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0'); // 19 digits never wrap
    }
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Encodes byte by byte, so "é" becomes "%C3%A9". Separators such as '/' and '&' are encoded too:
// pass a single component, not a whole URL.
std::string percent_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        // Unsigned, because a negative char would give a negative index into `hex` below.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Checks the characters only: an empty text passes, and length is left to the caller.
bool is_login_name(std::string_view s) {
    for (char c : s) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace lc
