// Reads the request that lumacast-sim recorded with --record-requests.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lc::test {

// Turns the simulator's record of a request into fields that a test can compare with what the
// client should have sent. The first line is taken as the request line, and each later line is
// sorted by its prefix; lines with other prefixes are skipped. Headers keep their order and
// repeats, while parameters are ordered by name.
struct RecordedRequest {
    std::string line; // GET /path?query HTTP/1.1
    std::multimap<std::string, std::string> params;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string set_cookie; // the cookie the simulator set in its answer, if any

    std::vector<std::string> header_names() const {
        std::vector<std::string> names;
        for (const auto& h : headers)
            names.push_back(h.first);
        return names;
    }
    std::string header(const std::string& name) const {
        // Names must match in case too, and the first match wins; an absent header looks like an
        // empty one.
        for (const auto& h : headers)
            if (h.first == name)
                return h.second;
        return {};
    }
};

inline RecordedRequest read_recorded_request(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    RecordedRequest r;
    std::getline(in, r.line);
    std::string text;
    while (std::getline(in, text)) {
        if (text.starts_with("param ")) {
            // The first '=' splits, so a value may contain more of them: "param login=vardo" has
            // it at 11, and 11 - 6 gives the five letters of the name.
            const std::size_t eq = text.find('=');
            r.params.emplace(text.substr(6, eq - 6), text.substr(eq + 1));
        } else if (text.starts_with("header ")) {
            const std::size_t colon = text.find(": ");
            r.headers.emplace_back(text.substr(7, colon - 7), text.substr(colon + 2));
        } else if (text.starts_with("response Set-Cookie: ")) {
            r.set_cookie = text.substr(21);
        }
    }
    return r;
}

} // namespace lc::test
