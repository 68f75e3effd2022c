// Hands URLs and files to the desktop (xdg-open) through Qt.
#pragma once

#include "platform/shell.h"

namespace lc::gui {

class QtShell : public Shell {
public:
    void open_url(std::string_view url) override;
    void open_file(std::string_view path) override;
};

} // namespace lc::gui
