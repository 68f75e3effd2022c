// Runs the program without a window (as `lumacast --headless` does) against a simulator,
// keeping its data in a test folder.
#pragma once

#include "app/headless.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

#include <sstream>
#include <string>

namespace lc::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line of a run against `sim` with its data in `data`, on the first API unless
// `api` says otherwise.
inline Options sim_options(const SimProcess& sim, const TempDir& data,
                           const std::string& channel = "vardo", ApiKind api = ApiKind::V5) {
    Options options;
    options.api = api;
    options.data_dir = data.dir();
    options.api_host = sim.host();
    options.chatter_host = sim.host();
    options.ca_file = sim.ca_file();
    options.channel = channel;
    return options;
}

// The credentials the simulator accepts.
inline ProgramStagesConfig sim_config() {
    ProgramStagesConfig config;
    config.credentials = [] {
        return HttpCredentials{"simclient", "simtoken"};
    };
    return config;
}

inline Outcome run_program(const Options& options, const ProgramStagesConfig& config) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome o;
    o.status = run_headless(options, "/nonexistent/lumacast", config, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// How often `part` stands in `text` (a message on stderr, for example).
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace lc::test
