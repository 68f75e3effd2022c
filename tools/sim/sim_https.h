// The HTTPS half of the simulator: the web API (v5) paths and the chatter list, answered
// from the world, with the test switches (faults, request recording) applied.
#pragma once

#include "sim_helix.h"
#include "sim_options.h"
#include "sim_world.h"

#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <optional>
#include <string>

namespace lc::sim {

class ApiService {
public:
    // `record_file` empty: requests are not recorded.
    ApiService(const SimOptions& options, const SimWorld& world, std::string record_file);

    // Routes every GET of `server` here.
    void install(httplib::Server& server);

    HelixApi& helix() { return helix_; }

    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // A status fault for a request routed elsewhere (the live subscriptions), used up once.
    std::optional<Answer> status_fault(const httplib::Request& req);

    // Ends waits of delayed and silent answers, so that the server can stop.
    void shutdown();

    // Which Bearer tokens today's API accepts (see HelixApi::set_token_check).
    void set_token_check(std::function<bool(std::string_view token)> check) {
        helix_.set_token_check(std::move(check));
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    // The faults (of kind `only`, where given) that apply to `req`, each counted as used.
    std::vector<Fault> take_faults(const httplib::Request& req,
                                   std::optional<Fault::Kind> only = std::nullopt);
    Answer route(const httplib::Request& req);
    Answer users(const httplib::Request& req);
    Answer follows(const httplib::Request& req, const std::string& id);
    Answer stream(const std::string& id);
    Answer chatters(const std::string& name);
    Answer error(int status, std::string_view message);
    void record(const httplib::Request& req, const std::string& set_cookie);
    void log(const httplib::Request& req, int status);
    // Waits up to `ms` milliseconds (-1: until shutdown). False when shut down.
    bool wait(long ms);

    const SimOptions& options_;
    const SimWorld& world_;
    HelixApi helix_;
    std::string record_file_;
    std::mutex mutex_; // faults_, the record file, the log
    std::vector<Fault> faults_;
    std::condition_variable stopped_cv_;
    bool stopped_ = false;
    std::atomic<unsigned> errors_{0};
    std::atomic<std::uint64_t> polls_{0};
    std::atomic<std::uint64_t> cookies_{0};
};

} // namespace lc::sim
