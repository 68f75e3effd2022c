/*
 * Turns each received chat line into queued events, lasting flags and, for a PING, a reply handed
 * back to the caller. The raw text is queued before parsing, so even a line that fails to parse is
 * raised when raw events are on. Some state outlasts a line: the welcome flag ends the time in
 * which a NOTICE can refuse the login, and the message of the day gathers until its end numeric
 * queues it.
 */
#include "chat/irc_receive.h"

#include "base/text.h"
#include "chat/irc_line.h"

namespace lc {

std::optional<std::string> pong_line(std::string_view token) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::nullopt;
    const bool bare =
        !token.empty() && token.front() != ':' && token.find(' ') == std::string_view::npos;
    // "abc" gives "PONG abc", "a b" gives "PONG :a b", and an empty token gives "PONG :".
    std::string line = bare ? "PONG " : "PONG :";
    line += token;
    return line;
}

bool is_login_refusal(std::string_view notice) {
    const std::string text = ascii_fold(notice);
    for (std::string_view phrase :
         {"authentication failed", "login unsuccessful", "improperly formatted auth"}) {
        if (text.find(phrase) != std::string::npos)
            return true;
    }
    return false;
}

std::optional<std::string> IrcReceiver::receive(std::string_view text) {
    if (raw_events_)
        queue_.push(IrcRawEvent{std::string(text), true});
    std::optional<IrcLine> line = parse_irc_line(text);
    if (!line)
        return std::nullopt;
    const std::string& verb = line->verb;
    auto param = [&line](std::size_t i) {
        return i < line->params.size() ? line->params[i] : std::string();
    };
    if (equals_ascii_nocase(verb, "PING")) {
        std::optional<std::string> pong = pong_line(param(0));
        if (pong && raw_events_)
            queue_.push(IrcRawEvent{*pong, false});
        return pong;
    }
    if (equals_ascii_nocase(verb, "JOIN")) {
        queue_.push(IrcJoinEvent{param(0)});
    } else if (equals_ascii_nocase(verb, "PRIVMSG")) {
        // A message needs its target and its text; without them there is nothing to show.
        if (line->params.size() >= 2) {
            std::string nick = nick_of(line->source.value_or(""));
            if (moderators_)
                if (const std::optional<bool> moderator = moderator_tag(line->tags))
                    moderators_->heard(nick, *moderator);
            // The nick is moved out here, so the moderator list has to hear it first.
            queue_.push(IrcPrivateMessageEvent{std::move(nick), param(1)});
        }
    } else if (verb == "001") {
        welcomed_ = true;
    } else if (equals_ascii_nocase(verb, "NOTICE")) {
        if (!welcomed_ && !line->params.empty() && is_login_refusal(line->params.back()))
            login_refused_ = line->params.back();
    } else if (equals_ascii_nocase(verb, "RECONNECT")) {
        reconnect_asked_ = true;
    } else if (verb == "375") {
        motd_.clear();
        motd_dropped_ = 0;
        motd_.push_back(line->params_text);
    } else if (verb == "372") {
        // The 375 line takes one of the 100 places: of 150 lines that follow it, 99 are kept and
        // 51 counted.
        if (motd_.size() < irc_max_motd_lines)
            motd_.push_back(line->params_text);
        else
            ++motd_dropped_;
    } else if (verb == "376") {
        // This note comes on top of the limit, so a cut message has 101 entries.
        if (motd_dropped_ > 0)
            motd_.push_back("(" + std::to_string(motd_dropped_) + " more lines not shown)");
        queue_.push(IrcMotdEvent{std::move(motd_)});
        // A moved-from vector has unspecified content; clearing makes it surely empty for the next
        // message.
        motd_.clear();
        motd_dropped_ = 0;
    } else if (verb == "366") {
        queue_.push(IrcNamesEndEvent{});
    }
    return std::nullopt;
}

} // namespace lc
