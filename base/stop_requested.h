// The end of a job that the program asked for: its window was closed or it was told to stop.
#pragma once

#include <stdexcept>

namespace lc {

// Thrown from a wait or a message pump when the program is to end: the job under way unwinds
// without finishing. A job that is cut off stores nothing of what it had not finished, so
// every file stays as it was. It is the one exception that passes through the layers, since
// the caller that supplied the wait throws it and catches it.
class StopRequested : public std::runtime_error {
public:
    StopRequested() : std::runtime_error("the program is ending") {}
};

} // namespace lc
