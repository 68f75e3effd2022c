// The system sounds of the program, played through the desktop's sound theme (libcanberra).
// Without a sound server, or when the theme lacks the sound, the bell rings instead.
#pragma once

#include "platform/screen.h"

#include <functional>
#include <string>
#include <string_view>

struct ca_context;

namespace lc {

// The sound theme's event id of each sound.
std::string_view event_id(Sound sound);

class SystemSound {
public:
    using Notice = std::function<void(const std::string&)>;

    // `bell` rings when a sound cannot be played; empty: a BEL byte on stderr's terminal.
    // `notice` is told once, the first time, why sounds cannot be played; empty: a line on
    // stderr. After that failure the sound library is not asked again during this run: on
    // a machine without a sound card every attempt would print its own errors.
    explicit SystemSound(std::function<void()> bell = {}, Notice notice = {});
    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    // Starts the sound and returns at once; false when the bell rang instead.
    bool play(Sound sound);

private:
    bool open();

    void give_up(const char* why);

    std::function<void()> bell_;
    Notice notice_;
    ca_context* context_ = nullptr;
    bool failed_ = false;
};

} // namespace lc
