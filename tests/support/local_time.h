// What the watch puts in front of its lines: a local ISO 8601 time.
#pragma once

#include <string_view>

namespace lc::test {

// Whether `text` begins with a local time as the watch prints it, "2027-03-07T14:03:12+01:00 ".
inline bool starts_with_time(std::string_view text) {
    constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd+dd:dd ";
    if (text.size() < kForm.size())
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const char c = text[i];
        const bool ok = kForm[i] == 'd'   ? c >= '0' && c <= '9'
                        : kForm[i] == '+' ? c == '+' || c == '-'
                                          : c == kForm[i];
        if (!ok)
            return false;
    }
    return true;
}

} // namespace lc::test
