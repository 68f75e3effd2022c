// Text from outside (a server's lines, names, status texts) made safe to show: nothing in it
// can steer a terminal or reorder what a list displays.
#pragma once

#include <string>
#include <string_view>

namespace lc {

// `text` with every character that could act instead of showing written as an escape:
// control characters (C0 but line feed and tab, DEL, C1) as \xNN, bidirectional embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069) and the line and paragraph separators
// (U+2028, U+2029) as \uNNNN, and every byte that is no valid UTF-8 as \xNN. Everything else,
// a backslash included, stays as it is.
std::string printable(std::string_view text);

} // namespace lc
