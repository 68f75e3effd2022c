// Login-like follower names for the benchmarks: 6 to 20 bytes, unique for each number, with
// capitals in some (as display names have them).
#pragma once

#include <iterator>
#include <string>
#include <string_view>

namespace lc::bench {

inline std::string follower_name(int n) {
    static constexpr std::string_view stems[] = {"pixel", "Nova",  "kappa_", "Ranger", "moon",
                                                 "xX_",   "Viper", "lumen",  "Sky_",   "tofu"};
    std::string name(stems[static_cast<std::size_t>(n) % std::size(stems)]);
    // In 64 bits: past 271,000 followers the product leaves an int.
    name += std::to_string(static_cast<long long>(n) * 7919 % 1000003);
    if (n % 3 == 0)
        name += "_tv";
    return name;
}

} // namespace lc::bench
