#include "chat/irc_receive.h"

#include "base/text.h"
#include "chat/irc_line.h"

namespace lc {

std::optional<std::string> pong_line(std::string_view token) {
    if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::nullopt;
    const bool bare =
        !token.empty() && token.front() != ':' && token.find(' ') == std::string_view::npos;
    std::string line = bare ? "PONG " : "PONG :";
    line += token;
    return line;
}

std::optional<std::string> IrcReceiver::receive(std::string_view text) {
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
        if (pong)
            queue_.push(IrcRawEvent{*pong, false});
        return pong;
    }
    if (equals_ascii_nocase(verb, "JOIN")) {
        queue_.push(IrcJoinEvent{param(0)});
    } else if (equals_ascii_nocase(verb, "PRIVMSG")) {
        queue_.push(IrcPrivateMessageEvent{nick_of(line->source.value_or("")), param(1)});
    } else if (verb == "375") {
        motd_.clear();
        motd_.push_back(line->params_text);
    } else if (verb == "372") {
        motd_.push_back(line->params_text);
    } else if (verb == "376") {
        queue_.push(IrcMotdEvent{std::move(motd_)});
        motd_.clear();
    } else if (verb == "366") {
        queue_.push(IrcNamesEndEvent{});
    }
    return std::nullopt;
}

} // namespace lc
