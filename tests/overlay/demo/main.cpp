// overlay-demo: serves the follow alert page on loopback and announces one follow (or a wave,
// or a burst of live follows) once a page has connected, for a real browser to show. It prints the
// page's address as the program will ("Overlay page: URL") and ends on SIGTERM or SIGINT, or after
// two minutes.
//   overlay-demo [--port N] [--name NAME] [--login LOGIN] [--wave N] [--burst N] [--count N]
#include "overlay/overlay_key.h"
#include "overlay/overlay_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

int usage() {
    std::fprintf(stderr, "usage: overlay-demo [--port N] [--name NAME] [--login LOGIN] "
                         "[--wave N] [--burst N] [--count N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    lc::overlay::ServerOptions options;
    std::string login = "starlight_mia";
    std::string name = "StarlightMia";
    long wave = 0;
    long burst = 0;
    long count = 1337;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            options.port = std::atoi(value.c_str());
        else if (arg == "--name")
            name = value;
        else if (arg == "--login")
            login = value;
        else if (arg == "--wave")
            wave = std::atol(value.c_str());
        else if (arg == "--burst")
            burst = std::atol(value.c_str());
        else if (arg == "--count")
            count = std::atol(value.c_str());
        else
            return usage();
    }
    const std::optional<std::string> key = lc::overlay::make_key();
    if (!key) {
        std::fprintf(stderr, "overlay-demo: no random key\n");
        return 1;
    }
    options.key = *key;

    // The signals are taken by sigtimedwait below, not by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    lc::overlay::OverlayServer server(options);
    if (const lc::Status started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    server.set_follower_count(count);
    std::printf("Overlay page: %s\n", server.url().c_str());
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + 2min;
    bool announced = false;
    for (;;) {
        if (!announced && server.open_streams() > 0) {
            if (wave > 0)
                server.announce_wave(wave);
            for (long n = 1; n <= burst; ++n)
                server.announce_follow("bot_" + std::to_string(n), "Bot_" + std::to_string(n));
            if (wave <= 0 && burst <= 0)
                server.announce_follow(login, name);
            server.set_follower_count(count + 1);
            announced = true;
            std::printf("Announced\n");
            std::fflush(stdout);
        }
        const timespec tick{0, 50'000'000};
        if (sigtimedwait(&signals, nullptr, &tick) > 0 || std::chrono::steady_clock::now() > end)
            break;
    }
    server.stop();
    return 0;
}
