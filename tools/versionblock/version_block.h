// Builds a version block in the Windows VS_VERSIONINFO layout: UTF-16LE keys and texts,
// every node starting on a 4-byte boundary, a VS_FIXEDFILEINFO, one string table and the
// translation list. The build tool writes it into the executable; tests build their
// fixtures with it. Header-only, so both can use it without another library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lc::versionblock {

// Four 16-bit parts, most significant first: 0.1.0.0 is {0, 1, 0, 0}.
using VersionNumber = std::array<std::uint16_t, 4>;

struct StringEntry {
    std::string key;   // UTF-8, converted to UTF-16
    std::string value; // UTF-8, converted to UTF-16
};

struct VersionBlockInput {
    VersionNumber file_version{};
    VersionNumber product_version{};
    std::vector<StringEntry> strings; // written in this order
    std::uint16_t language = 0x0409;  // U.S. English
    std::uint16_t code_page = 0x04B0; // Unicode
    std::uint32_t file_flags = 0;
};

inline constexpr std::uint32_t fixed_file_info_signature = 0xFEEF04BD;
inline constexpr std::size_t fixed_file_info_size = 52;

// "1.2.3.4", "0.1.0" or "7": up to four decimal parts below 65536, missing ones are 0.
inline VersionNumber parse_version_number(std::string_view text) {
    VersionNumber v{};
    std::size_t part = 0;
    std::uint32_t value = 0;
    bool digits = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + std::uint32_t(text[i] - '0');
            digits = true;
            if (value > 0xFFFF)
                throw std::invalid_argument("version part over 65535: " + std::string(text));
            continue;
        }
        if ((!end && text[i] != '.') || !digits || part == v.size())
            throw std::invalid_argument("not a version number: " + std::string(text));
        v[part++] = std::uint16_t(value);
        value = 0;
        digits = false;
    }
    return v;
}

inline std::string version_text(const VersionNumber& v) {
    return std::to_string(v[0]) + '.' + std::to_string(v[1]) + '.' + std::to_string(v[2]) + '.' +
           std::to_string(v[3]);
}

// Strict UTF-8 to UTF-16: overlong forms, surrogates and truncated sequences are refused.
inline std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            len = 1, cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        } else {
            throw std::invalid_argument("invalid UTF-8");
        }
        if (s.size() - i < len)
            throw std::invalid_argument("truncated UTF-8");
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                throw std::invalid_argument("invalid UTF-8");
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw std::invalid_argument("invalid UTF-8");
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

namespace detail {

inline void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v & 0xFF));
    b.push_back(std::uint8_t(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, std::uint16_t(v & 0xFFFF));
    put16(b, std::uint16_t(v >> 16));
}

inline void align4(std::vector<std::uint8_t>& b) {
    while (b.size() % 4 != 0)
        b.push_back(0);
}

inline void put_text(std::vector<std::uint8_t>& b, const std::u16string& s) {
    for (const char16_t c : s)
        put16(b, std::uint16_t(c));
    put16(b, 0);
}

// One node: wLength, wValueLength, wType, the key with its zero, padding, the value,
// padding, the children. wLength covers everything up to the end of the last child
// (or of the value), not the padding after it.
enum class Type : std::uint16_t { Binary = 0, Text = 1 };

template <typename Children>
void put_node(std::vector<std::uint8_t>& b, std::u16string_view key, Type type,
              std::uint16_t value_length, const std::vector<std::uint8_t>& value,
              Children&& children) {
    align4(b);
    const std::size_t start = b.size();
    put16(b, 0); // wLength, patched below
    put16(b, value_length);
    put16(b, std::uint16_t(type));
    put_text(b, std::u16string(key));
    align4(b);
    b.insert(b.end(), value.begin(), value.end());
    children(b);
    const std::size_t length = b.size() - start;
    if (length > 0xFFFF)
        throw std::length_error("version block node over 65535 bytes");
    b[start] = std::uint8_t(length & 0xFF);
    b[start + 1] = std::uint8_t(length >> 8);
}

inline std::vector<std::uint8_t> fixed_file_info(const VersionBlockInput& in) {
    std::vector<std::uint8_t> v;
    const auto ms = [](const VersionNumber& n) {
        return std::uint32_t(n[0]) << 16 | n[1];
    };
    const auto ls = [](const VersionNumber& n) {
        return std::uint32_t(n[2]) << 16 | n[3];
    };
    put32(v, fixed_file_info_signature);
    put32(v, 0x00010000); // structure version 1.0
    put32(v, ms(in.file_version));
    put32(v, ls(in.file_version));
    put32(v, ms(in.product_version));
    put32(v, ls(in.product_version));
    put32(v, 0x3F); // flags mask
    put32(v, in.file_flags);
    put32(v, 0); // operating system: unknown (not Windows)
    put32(v, 1); // file type: application
    put32(v, 0); // subtype
    put32(v, 0); // date, most significant
    put32(v, 0); // date, least significant
    return v;
}

inline std::u16string hex4(std::uint16_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::u16string s;
    for (int shift = 12; shift >= 0; shift -= 4)
        s.push_back(char16_t(digits[(v >> shift) & 0xF]));
    return s;
}

} // namespace detail

// The VS_VERSIONINFO block itself; its length is in its first two bytes.
inline std::vector<std::uint8_t> build_version_block(const VersionBlockInput& in) {
    using namespace detail;
    const auto none = [](std::vector<std::uint8_t>&) {
    };
    std::vector<std::uint8_t> b;
    put_node(b, u"VS_VERSION_INFO", Type::Binary, std::uint16_t(fixed_file_info_size),
             fixed_file_info(in), [&](std::vector<std::uint8_t>& out) {
                 align4(out);
                 put_node(out, u"StringFileInfo", Type::Text, 0, {}, [&](auto& sfi) {
                     const std::u16string table = hex4(in.language) + hex4(in.code_page);
                     put_node(sfi, table, Type::Text, 0, {}, [&](auto& st) {
                         for (const StringEntry& e : in.strings) {
                             const std::u16string value = utf8_to_utf16(e.value);
                             std::vector<std::uint8_t> bytes;
                             put_text(bytes, value);
                             // Counted in 16-bit units, with the terminating zero.
                             put_node(st, utf8_to_utf16(e.key), Type::Text,
                                      std::uint16_t(value.size() + 1), bytes, none);
                         }
                     });
                 });
                 put_node(out, u"VarFileInfo", Type::Text, 0, {}, [&](auto& vfi) {
                     std::vector<std::uint8_t> translation;
                     put16(translation, in.language);
                     put16(translation, in.code_page);
                     put_node(vfi, u"Translation", Type::Binary, 4, translation, none);
                 });
             });
    return b;
}

// The version data as Windows reports it for a block: GetFileVersionInfoSize gives room for
// the block twice over plus four bytes, and the caption's narrowing relies on that size.
// The extra room is zero-filled.
inline std::vector<std::uint8_t> as_reported_version_data(std::vector<std::uint8_t> block) {
    block.resize(block.size() * 2 + 4, 0);
    return block;
}

} // namespace lc::versionblock
