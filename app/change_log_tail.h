// What a change log gained, read from where it ended before: a sync of 61,600 followers need
// not read a long log twice to tell its new lines.
#pragma once

#include <cstdint>
#include <string>

namespace lc {

class MainState;

// Where the change log of `s`'s channel ends now, to read what is appended later.
std::uintmax_t change_log_end(const MainState& s);
// What the change log holds past `end` (empty when it did not grow).
std::string change_log_since(const MainState& s, std::uintmax_t end);

} // namespace lc
