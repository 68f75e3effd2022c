// What a desktop notification says about the lines one sync or one follow added to the change
// log: how many of each kind, and the first few names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lc {

struct ChangeNotice {
    std::size_t added = 0;
    std::size_t lost = 0;
    std::size_t renamed = 0;
    // "2 new, 1 lost, 1 renamed" (kinds without a change left out); empty when the lines
    // hold no change the program writes, and then nothing is to be shown.
    std::string summary;
    // The first names in the order logged, one a line ("+ ann", "− bob", "carl → carla"),
    // then "and N more" for the rest.
    std::string body;
};

// How many names the body lists by default; a busy stream's notice stays a few lines long.
inline constexpr std::size_t kNoticeNames = 5;

// `lines`: change log lines as written (LF, CR LF or CR ends each). Lines of no kind (a hand
// edit) are passed over.
ChangeNotice change_notice(std::string_view lines, std::size_t max_names = kNoticeNames);

} // namespace lc
