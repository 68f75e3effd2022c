// The window caption, built from the version block of the program's own executable: the
// raw version data is searched for the names of three keys, not walked as a structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lc {

// Between the four blanks after the version and the company's name.
inline constexpr std::string_view copyright_notice = "\u00A9 2026 by ";

// Version data reported larger than this is taken as 16-bit text and narrowed.
inline constexpr std::uint32_t narrowing_threshold = 1180;

// Where the value of `key` begins in `data`: just past the first occurrence of the key and
// the byte after it, then past every zero byte. A key is only looked for where it starts
// before data.size() - key.size(). None when the key is missing, or when nothing but zero
// bytes follows it up to the end of `data`.
std::optional<std::size_t> find_version_value(std::span<const std::uint8_t> data,
                                              std::string_view key);

// The zero-terminated text that begins at `pos`, cut at the end of `data` when no zero
// byte follows.
std::string_view version_text_at(std::span<const std::uint8_t> data, std::size_t pos);

// The caption for version data as the system reported it (`data.size()` bytes), or the
// error text when one of the keys is missing.
std::string caption_from_version_data(std::span<const std::uint8_t> data);

// Product name, version and company from the version block of the executable at `path`,
// or "Could not access Versionsinfo. [Size N]" when the block or one of the keys is missing.
std::string getversion(const std::string& executable_path);

} // namespace lc
