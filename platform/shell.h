// Handing a URL or a file to the desktop: the user's mail program for a mailto text, the
// editor of the bot file. The Qt window supplies the real one; tests record the calls.
#pragma once

#include <string_view>

namespace lc {

class Shell {
public:
    virtual ~Shell() = default;

    // Opens an already encoded URL (for example a mailto text) with the user's program for
    // its scheme. The result is not reported: without such a program nothing happens.
    virtual void open_url(std::string_view url) = 0;
    // Opens a local file with the user's program for its type (for example a text editor).
    virtual void open_file(std::string_view path) = 0;
};

} // namespace lc
