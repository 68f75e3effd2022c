/*
 * Turns received bytes into lines and lines into their parts. IrcLineBuffer::feed joins the pieces
 * of a line across calls and passes it on without its terminator, the form parse_irc_line expects.
 * The parser walks the line once from left to right with a shared position: tags, source, verb,
 * parameters, each optional except the verb. Parsing keeps no state between lines; the buffer
 * does, so one stream needs one buffer, fed in order.
 */
#include "chat/irc_line.h"

namespace lc {

namespace {

// The atom that starts at `pos` and runs to the next blank (or the end); `pos` moves past it.
std::string_view next_atom(std::string_view line, std::size_t& pos) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos)
        end = line.size();
    std::string_view atom = line.substr(pos, end - pos);
    pos = end;
    return atom;
}

void skip_blanks(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
}

std::string unescape_tag_value(std::string_view raw) {
    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
            continue;
        }
        // Steps onto the escaped byte so that it is not read again as the start of another escape:
        // `a\:b` becomes `a;b`.
        if (++i == raw.size())
            break; // a lone backslash at the end is dropped
        switch (raw[i]) {
        case ':':
            value += ';';
            break;
        case 's':
            value += ' ';
            break;
        case 'r':
            value += '\r';
            break;
        case 'n':
            value += '\n';
            break;
        default:
            value += raw[i]; // "\\" and any other escaped byte stand for themselves
            break;
        }
    }
    return value;
}

// Splits at ";" before unescaping, so an escaped semicolon inside a value cannot end its tag.
// `a=1;b` gives a the value "1" and b an empty one; an empty key is passed over.
void parse_tags(std::string_view text, std::map<std::string, std::string>& tags) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view tag = text.substr(pos, end - pos);
        std::size_t eq = tag.find('=');
        std::string_view key = tag.substr(0, eq);
        if (!key.empty()) {
            tags[std::string(key)] = eq == std::string_view::npos
                                         ? std::string()
                                         : unescape_tag_value(tag.substr(eq + 1));
        }
        pos = end + 1;
    }
}

} // namespace

// `:n!u@h PRIVMSG #c :hi there` gives source `n!u@h`, verb `PRIVMSG`, params `#c` and `hi there`,
// and params_text `#c :hi there`.
std::optional<IrcLine> parse_irc_line(std::string_view line) {
    IrcLine out;
    std::size_t pos = 0;
    skip_blanks(line, pos);
    if (pos < line.size() && line[pos] == '@') {
        ++pos;
        parse_tags(next_atom(line, pos), out.tags);
        skip_blanks(line, pos);
    }
    if (pos < line.size() && line[pos] == ':') {
        ++pos;
        out.source = std::string(next_atom(line, pos));
        skip_blanks(line, pos);
    }
    out.verb = std::string(next_atom(line, pos));
    if (out.verb.empty())
        return std::nullopt;
    skip_blanks(line, pos);
    out.params_text = std::string(line.substr(pos));
    while (pos < line.size()) {
        // Only a colon that starts a parameter makes it the trailing one, blanks included; `a:b`
        // stays an ordinary atom. A lone ":" adds an empty parameter.
        if (line[pos] == ':') {
            out.params.emplace_back(line.substr(pos + 1));
            break;
        }
        out.params.emplace_back(next_atom(line, pos));
        skip_blanks(line, pos);
    }
    return out;
}

IrcUserHost split_user_host(std::string_view source) {
    IrcUserHost out;
    // The host is cut off first, so a "!" behind the "@" stays part of the host.
    std::size_t at = source.find('@');
    if (at != std::string_view::npos) {
        out.host = std::string(source.substr(at + 1));
        source = source.substr(0, at);
    }
    std::size_t bang = source.find('!');
    if (bang != std::string_view::npos) {
        out.user = std::string(source.substr(bang + 1));
        source = source.substr(0, bang);
    }
    out.nick = std::string(source);
    return out;
}

std::string nick_of(std::string_view source) {
    return split_user_host(source).nick;
}

std::size_t IrcLineBuffer::feed(std::string_view data, const LineHandler& on_line) {
    std::size_t skipped = 0;
    while (!data.empty()) {
        std::size_t lf = data.find('\n');
        std::string_view piece = data.substr(0, lf); // npos: all of it
        bool complete = lf != std::string_view::npos;
        data = complete ? data.substr(lf + 1) : std::string_view();

        // Bytes of the line so far, with its LF when it is complete.
        std::size_t length = pending_.size() + piece.size() + (complete ? 1 : 0);
        // Checked before appending, so pending_ never grows past the limit of 8191 + 512 = 8703
        // bytes.
        if (!skipping_ && length > irc_max_line_bytes) {
            skipping_ = true;
            pending_.clear();
            pending_.shrink_to_fit();
        }
        // skipping_ outlasts the call: an over-long line is counted in the call that brings its
        // LF, and the bytes behind that LF are read normally.
        if (skipping_) {
            if (complete) {
                skipping_ = false;
                ++skipped;
            }
            continue;
        }
        pending_.append(piece);
        if (!complete)
            continue;
        // A view into pending_, valid only until the handler returns; a handler that keeps the
        // line must copy it.
        std::string_view text = pending_;
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (!text.empty())
            on_line(text);
        pending_.clear();
    }
    return skipped;
}

} // namespace lc
