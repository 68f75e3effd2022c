// The window caption, built from the version block of the program's own executable.
#pragma once

#include <string>

namespace lc {

// Product name, version and company from the version block of the executable at `path`,
// or "Could not access Versionsinfo. [Size N]" when the block or one of the keys is missing.
std::string getversion(const std::string& executable_path);

} // namespace lc
