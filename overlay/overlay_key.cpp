/*
 * Makes keys from system randomness and checks the form of given ones; both must keep to the same
 * alphabet and length, or is_key() would refuse what make_key() returns.
 */
#include "overlay/overlay_key.h"

#include <array>
#include <cstdint>
#include <sys/random.h>

namespace lc::overlay {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

} // namespace

std::optional<std::string> make_key() {
    // Six bits a character: 24 random bytes make the 32 characters exactly.
    std::array<std::uint8_t, kKeyLength * 6 / 8> bytes{};
    if (::getentropy(bytes.data(), bytes.size()) != 0)
        return std::nullopt;
    std::string key;
    key.reserve(kKeyLength);
    // Three bytes become four characters: 1, 2, 3 join to 0x010203, whose six-bit groups 0, 16, 8,
    // 3 give "AQID". The byte count is a multiple of 3, so i + 2 stays in range.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) |
                                (std::uint32_t(bytes[i + 1]) << 8) | std::uint32_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            key += kAlphabet[(v >> shift) & 63];
    }
    return key;
}

bool is_key(std::string_view key) {
    if (key.size() != kKeyLength)
        return false;
    for (char c : key)
        if (!in_alphabet(c))
            return false;
    return true;
}

} // namespace lc::overlay
