#include "app/caption.h"

namespace lc {

// Placeholder until the version block is embedded and read.
std::string getversion(const std::string&) { return "Could not access Versionsinfo. [Size 0]"; }

} // namespace lc
