#include "platform/sound.h"

#include <canberra.h>
#include <string>
#include <unistd.h>

namespace lc {

namespace {

void terminal_bell() {
    if (::isatty(STDERR_FILENO)) {
        const char bel = '\a';
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, &bel, 1);
    }
}

} // namespace

std::string_view event_id(Sound sound) {
    switch (sound) {
    case Sound::Warning:
        return "dialog-warning";
    case Sound::Error:
        return "dialog-error";
    case Sound::Information:
        return "dialog-information";
    }
    return "dialog-information";
}

SystemSound::SystemSound(std::function<void()> bell)
    : bell_(bell ? std::move(bell) : std::function<void()>(terminal_bell)) {}

SystemSound::~SystemSound() {
    if (context_)
        ca_context_destroy(context_);
}

bool SystemSound::open() {
    if (context_)
        return true;
    if (open_failed_)
        return false;
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        open_failed_ = true;
        return false;
    }
    if (ca_context_open(context_) != CA_SUCCESS) {
        ca_context_destroy(context_);
        context_ = nullptr;
        open_failed_ = true; // no sound server or driver: it will not appear during this run
        return false;
    }
    return true;
}

bool SystemSound::play(Sound sound) {
    if (open()) {
        const std::string id(event_id(sound));
        if (ca_context_play(context_, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr) == CA_SUCCESS)
            return true;
    }
    bell_();
    return false;
}

} // namespace lc
