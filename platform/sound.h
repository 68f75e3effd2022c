// The system sounds of the program, played through the desktop's sound theme (libcanberra).
// Without a sound server, or when the theme lacks the sound, the bell rings instead.
#pragma once

#include "platform/screen.h"

#include <functional>
#include <string_view>

struct ca_context;

namespace lc {

// The sound theme's event id of each sound.
std::string_view event_id(Sound sound);

class SystemSound {
public:
    // `bell` rings when a sound cannot be played; empty: a BEL byte on stderr's terminal.
    explicit SystemSound(std::function<void()> bell = {});
    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    // Starts the sound and returns at once; false when the bell rang instead.
    bool play(Sound sound);

private:
    bool open();

    std::function<void()> bell_;
    ca_context* context_ = nullptr;
    bool open_failed_ = false;
};

} // namespace lc
