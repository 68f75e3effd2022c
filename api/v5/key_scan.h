// The key scan: how values are read out of the service's JSON replies without a parser. The
// reply is searched as text for "\"key\":"; the first occurrence from the start position wins,
// whatever object, array or string it stands in. A value ends at its end character (a double
// quote for a string, a comma for a number); nothing is unescaped.
//
// The text is never changed: values come back as views into it, equal to what cutting the
// text in place at the end character would leave. A key whose end character is missing (a
// cut-off reply) counts as not found, and nothing past the text's end is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

struct ScannedValue {
    std::size_t match = 0; // first byte of the search text
    std::size_t begin = 0; // first byte of the value
    std::size_t end = 0;   // the end character, just behind the value
    std::string_view value;
};

// The general form: finds `search_text` from `from` on; the value begins `skip` bytes behind
// the search text and ends at the first `end_char` from its beginning on. Readers that search
// a shorter text (for example "cursor\":") use this directly.
std::optional<ScannedValue> scan_value(std::string_view text, std::string_view search_text,
                                       std::size_t skip, char end_char, std::size_t from = 0);

// "\"key\":", the search text of a key.
std::string key_search_text(std::string_view key);

// A string value: begins one byte behind the search text (the opening quote, or whatever
// stands there) and ends at the next double quote.
std::optional<ScannedValue> scan_string(std::string_view text, std::string_view key,
                                        std::size_t from = 0);

// A number: the bytes from right behind the search text to the next comma, converted by
// decimal_to_int32 (leading blanks skipped, optional sign, digits; none give 0).
std::optional<std::int32_t> scan_number(std::string_view text, std::string_view key,
                                        std::size_t from = 0);

} // namespace lc
