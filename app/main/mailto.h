// The text that the Mail me button hands to the shell.
#pragma once

#include <string>
#include <string_view>

namespace lc {

// "mailto:" + address + "?subject=" + the subject percent-encoded, so that the whole subject
// (blanks included) arrives. At most 1023 bytes; a longer subject loses its end, never half
// of an escape or of a UTF-8 character.
std::string mailto_text(std::string_view address, std::string_view subject);

} // namespace lc
