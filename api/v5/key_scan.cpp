/*
 * Finds values in JSON text by plain substring search; the string and number readers build the
 * quoted key and leave the search to scan_value.
 */
#include "api/v5/key_scan.h"

#include "base/text.h"

namespace lc {

std::optional<ScannedValue> scan_value(std::string_view text, std::string_view search_text,
                                       std::size_t skip, char end_char, std::size_t from) {
    if (from > text.size())
        return std::nullopt;
    const std::size_t match = text.find(search_text, from);
    if (match == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = match + search_text.size() + skip;
    if (begin >= text.size())
        return std::nullopt;
    // An empty value counts as found: in "_id":"" begin is 7 and the closing quote is at 7 too, so
    // the view has length 0.
    const std::size_t end = text.find(end_char, begin);
    if (end == std::string_view::npos)
        return std::nullopt;
    return ScannedValue{match, begin, end, text.substr(begin, end - begin)};
}

std::string key_search_text(std::string_view key) {
    std::string search = "\"";
    search += key;
    search += "\":";
    return search;
}

std::optional<ScannedValue> scan_string(std::string_view text, std::string_view key,
                                        std::size_t from) {
    return scan_value(text, key_search_text(key), 1, '"', from);
}

std::optional<std::int32_t> scan_number(std::string_view text, std::string_view key,
                                        std::size_t from) {
    // No skip, as a number has no opening quote. The comma is required: "_total":42, gives 42, but
    // a text ending in "_total":42} gives nothing.
    const auto found = scan_value(text, key_search_text(key), 0, ',', from);
    if (!found)
        return std::nullopt;
    return decimal_to_int32(found->value);
}

} // namespace lc
