// Chat test helpers: an events object that records what it hears as short texts, and a
// pump that delivers a client's queued events until a condition holds or a deadline passes.
#pragma once

#include "chat/irc_client.h"
#include "chat/irc_events.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lc::test {

// Records events as "status:TEXT", "connected", "join:CHANNEL", "motd:LINE|LINE|...",
// "pm:NICK|MESSAGE", "names", "refused:NOTICE" and "skipped:COUNT"; raw lines received and
// sent go to raw_in and raw_out.
class EventRecorder : public IrcEvents {
public:
    void OnConnected() override { log.push_back("connected"); }
    void OnStatus(std::string_view text) override { log.push_back("status:" + std::string(text)); }
    void OnJoin(std::string_view channel) override {
        log.push_back("join:" + std::string(channel));
    }
    void OnMOTD(const std::vector<std::string>& lines) override {
        std::string joined;
        for (const auto& l : lines)
            joined += (joined.empty() ? "" : "|") + l;
        log.push_back("motd:" + joined);
        motds.push_back(lines);
    }
    void OnPrivateMessage(std::string_view nick, std::string_view message) override {
        log.push_back("pm:" + std::string(nick) + "|" + std::string(message));
    }
    void OnNicknamesListReceived() override { log.push_back("names"); }
    void OnLoginRefused(std::string_view notice) override {
        log.push_back("refused:" + std::string(notice));
    }
    void OnLinesSkipped(std::size_t count) override {
        log.push_back("skipped:" + std::to_string(count));
    }
    void OnRaw(std::string_view line, bool incoming) override {
        (incoming ? raw_in : raw_out).push_back(std::string(line));
    }

    // The status texts heard, in order.
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& e : log)
            if (e.starts_with("status:"))
                out.push_back(e.substr(7));
        return out;
    }
    bool has(std::string_view entry) const {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
    std::size_t count_prefix(std::string_view prefix) const {
        return std::size_t(std::count_if(log.begin(), log.end(), [prefix](const std::string& e) {
            return e.starts_with(prefix);
        }));
    }
    // The entries other than raw lines that begin with `prefix`.
    std::vector<std::string> with_prefix(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& e : log)
            if (e.starts_with(prefix))
                out.push_back(e);
        return out;
    }

    std::vector<std::string> log;
    std::vector<std::vector<std::string>> motds;
    std::vector<std::string> raw_in;
    std::vector<std::string> raw_out;
};

inline constexpr std::chrono::seconds wait_limit{10};

// Delivers `client`'s queued events on this thread until `done()` holds; false when the
// deadline passed first.
inline bool pump_until(IrcClient& client, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = wait_limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        client.dispatch_events();
        if (done())
            return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        client.queue().wait(std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
            std::chrono::milliseconds(100)));
    }
}

} // namespace lc::test
