/*
 * Plays a sound by its theme event id and falls back to a bell. The sound context is opened on the
 * first play and reused after that. The first failure, in opening or in playing, drops the context
 * for good, gives the notice, and leaves later calls with the bell alone.
 */
#include "platform/sound.h"

#include <canberra.h>
#include <iostream>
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
    // Reached only by a value outside the enumeration.
    return "dialog-information";
}

SystemSound::SystemSound(std::function<void()> bell, Notice notice)
    : bell_(bell ? std::move(bell) : std::function<void()>(terminal_bell)),
      notice_(notice ? std::move(notice) : Notice([](const std::string& text) {
          std::cerr << "lumacast: " << text << '\n';
      })) {}

SystemSound::~SystemSound() {
    if (context_)
        ca_context_destroy(context_);
}

void SystemSound::give_up(const char* why) {
    // Clearing context_ and setting failed_ belong together: open tests the context first, so a
    // stale pointer would be used again.
    if (context_)
        ca_context_destroy(context_);
    context_ = nullptr;
    failed_ = true;
    notice_(std::string("No sound can be played (") + why +
            "); the bell rings instead for the rest of this run");
}

bool SystemSound::open() {
    if (context_)
        return true;
    if (failed_)
        return false;
    int rc = ca_context_create(&context_);
    if (rc == CA_SUCCESS)
        rc = ca_context_open(context_);
    if (rc != CA_SUCCESS) {
        give_up(ca_strerror(rc)); // no sound server or driver: it will not appear in this run
        return false;
    }
    return true;
}

bool SystemSound::play(Sound sound) {
    if (open()) {
        // The copy supplies the terminating zero that the C call needs and a string_view does not
        // promise.
        const std::string id(event_id(sound));
        const int rc = ca_context_play(context_, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr);
        if (rc == CA_SUCCESS)
            return true;
        give_up(ca_strerror(rc));
    }
    bell_();
    return false;
}

} // namespace lc
