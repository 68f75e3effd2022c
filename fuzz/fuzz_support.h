// Shared pieces of the fuzz targets: a screen that shows nothing, an HTTP client that answers
// with the fuzzer's bytes, a scratch folder for the readers of files, and a check that stops
// the run loudly when a property fails.
#pragma once

#include "app/main/screen_observer.h"
#include "platform/http.h"
#include "platform/screen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

// The entry point every target defines; the fuzzing engine or replay_main.cpp calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace lc::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A failed property: abort, so that the engine keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}
#define LC_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::lc::fuzz::fail(#condition);                                                          \
    } while (false)

class NullScreen : public Screen {
public:
    // What the service says during a call, shown here as the window shows it.
    operator ServiceObserver&() { return observer_; }

    void set_view_text(std::string_view text) override { view.assign(text); }
    void set_view_colour(ViewColour) override {}
    void set_status(int, std::string_view) override {}
    void set_follower_label(std::string_view) override {}
    void set_viewer_label(std::string_view text) override { viewer_label.assign(text); }
    void show_error(std::string_view) override {}
    void pump_messages() override {}
    void set_timer_running(bool) override {}
    void beep(Sound) override {}

    std::string view;
    std::string viewer_label;

private:
    ScreenObserver observer_{*this};
};

// Answers the first `replies` requests with status 200 and `body`, every later one with 500
// (which ends any loop of requests through the error path).
class ReplayHttpClient : public HttpClient {
public:
    ReplayHttpClient(std::string_view body, int replies) : body_(body), left_(replies) {}
    HttpReply get(const std::string&) override {
        if (left_ <= 0)
            return HttpReply{500, "HTTP/1.1 500 Internal Server Error", {}, false, {}};
        --left_;
        return HttpReply{200, "HTTP/1.1 200 OK", std::string(body_), false, {}};
    }

private:
    std::string_view body_;
    int left_;
};

// One folder for the whole run, removed at exit; paths end with a separator.
class ScratchDir {
public:
    static const ScratchDir& get() {
        static const ScratchDir dir;
        return dir;
    }
    const std::string& dir() const { return dir_; }
    void write(const std::string& name, std::string_view content) const {
        std::ofstream out(dir_ + name, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write the scratch file " + dir_ + name);
    }

private:
    ScratchDir() {
        const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : nullptr;
        std::string tmpl =
            (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
            "lumacast-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl + "/";
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string dir_;
};

} // namespace lc::fuzz
