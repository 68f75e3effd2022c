// IRC lines as the chat server sends them: IRCv3 tags, source, command and parameters, and
// the byte stream cut into lines with a bounded buffer.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// IRCv3 allows 8191 bytes of tags (with their "@" and blank) in front of the classic 512
// bytes (CR LF included). A received line of more bytes than that, counted up to and with
// its line feed, is skipped whole.
inline constexpr std::size_t irc_max_tags_bytes = 8191;
inline constexpr std::size_t irc_max_message_bytes = 512;
inline constexpr std::size_t irc_max_line_bytes = irc_max_tags_bytes + irc_max_message_bytes;

struct IrcLine {
    // Tag values unescaped; a tag without value (or with "=" and nothing) holds "". When a
    // key repeats, the last value counts.
    std::map<std::string, std::string> tags;
    std::optional<std::string> source; // without its leading colon
    std::string verb;
    std::vector<std::string> params; // the trailing parameter without its colon
    // The rest of the line behind the verb and the blanks after it, unchanged.
    std::string params_text;
};

// Splits one line (without CR LF). Blanks between atoms may repeat; a trailing blank gives
// no empty parameter. Returns nothing for a line without a verb (empty or blanks only, or
// tags or a source alone).
std::optional<IrcLine> parse_irc_line(std::string_view line);

struct IrcUserHost {
    std::string nick;
    std::string user;
    std::string host;
};

// "nick!user@host" into its parts; a missing part is empty.
IrcUserHost split_user_host(std::string_view source);

// The nickname of a line's source: the source up to its first "!" (or "@").
std::string nick_of(std::string_view source);

// Cuts a received byte stream into lines. Lines end with LF; a CR right before it is dropped.
// A line longer than irc_max_line_bytes (counted with its terminator) is dropped whole: its
// bytes are not kept, reading resumes after its LF. Memory stays within that limit.
class IrcLineBuffer {
public:
    using LineHandler = std::function<void(std::string_view line)>;

    // Hands every complete line of `data` (and of what earlier calls left open) to `on_line`;
    // empty lines are left out. Returns how many over-long lines were skipped in this call.
    std::size_t feed(std::string_view data, const LineHandler& on_line);

private:
    std::string pending_;
    bool skipping_ = false;
};

} // namespace lc
