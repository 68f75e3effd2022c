/*
 * Turns the difference between two follower lists into log lines and reads such lines back. On the
 * write side, records found by comparing the lists are formatted, joined to the file's present
 * text and written back as one atomic replacement. On the read side, the tail of the file is
 * parsed into records. Both sides trim through the same helper, so they agree on which lines count
 * as newest. Repeats are not checked on writing; parsing drops them.
 */
#include "followers/lost_dates.h"

#include "base/text.h"
#include "base/time_text.h"

#include <set>
#include <utility>

namespace lc {

namespace {

// The text from the first line that starts within the last `max` bytes.
std::string_view newest_lines(std::string_view text, std::size_t max) {
    if (text.size() <= max)
        return text;
    text.remove_prefix(text.size() - max);
    // The cut usually lands inside a line, so everything through the first line feed goes, even if
    // the cut happened to fall on a line's start. Without a line feed no whole line is left.
    const auto lf = text.find('\n');
    return lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
}

// Takes the text before the first comma off the front of `line`: "42,anna" gives "42" and leaves
// "anna". Without a comma it takes all and leaves `line` empty, so further calls give empty
// fields.
std::string_view next_field(std::string_view& line) {
    const auto comma = line.find(',');
    const std::string_view field = line.substr(0, comma);
    line.remove_prefix(comma == std::string_view::npos ? line.size() : comma + 1);
    return field;
}

} // namespace

std::string lost_dates_path(const DataDir& dir, std::string_view channel) {
    return dir.channel_file(channel, "lost.txt");
}

std::vector<LostRecord> lost_records(const foll_list& saved, const foll_list& current,
                                     std::int64_t now) {
    std::vector<LostRecord> out;
    if (saved.empty() || current.empty())
        return out;
    // Carried across the whole loop, so each lookup starts where the last match left off.
    std::size_t near = 0;
    for (const foll_entry& before : saved)
        if (before.followed_at > 0 && !current.find_id(before.user_id, near))
            out.push_back({before.user_id, before.name, before.followed_at, now});
    return out;
}

std::string lost_record_line(const LostRecord& r) {
    std::string line;
    append_decimal(line, r.user_id);
    line += ',';
    // A login holds no comma or line break; a name of an older list might.
    for (char c : r.login)
        line += c == ',' || c == '\n' || c == '\r' ? '_' : c;
    line += ',';
    append_rfc3339_utc(line, r.followed_at);
    line += ',';
    append_rfc3339_utc(line, r.lost_at);
    line += '\n';
    return line;
}

Status append_lost_records(const DataDir& dir, std::string_view channel,
                           const std::vector<LostRecord>& records) {
    if (records.empty())
        return Status();
    std::string lines;
    for (const LostRecord& r : records)
        lines += lost_record_line(r);
    File file = File::open_unshared(lost_dates_path(dir, channel), File::Mode::OpenOrCreate);
    if (!file.is_open())
        return Status::failed("cannot write " + file.path() + ": " + file.open_error());
    std::string text;
    if (Status read = file.read_all(text); !read)
        return read;
    // A line cut short by a full disk must not run on into the first new one.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += lines;
    return file.replace_atomically(newest_lines(text, kLostDatesMaxBytes));
}

std::vector<LostRecord> parse_lost_records(std::string_view text) {
    std::vector<LostRecord> out;
    std::set<std::pair<UserId, std::int64_t>> seen;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        if (lf == std::string_view::npos)
            break; // a last line without its line feed was cut short
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf + 1);
        // A CR left in place would become part of the last time field.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto id = parse_user_id(next_field(line));
        const std::string_view login = next_field(line);
        const auto followed = parse_rfc3339_utc(next_field(line));
        const auto lost = parse_rfc3339_utc(next_field(line));
        // Text still in `line` after four fields means there were too many.
        if (!id || login.empty() || !followed || !lost || !line.empty())
            continue;
        // The first line wins, keeping the earliest logged loss time; a later follow by the same
        // user has another date and counts separately.
        if (seen.emplace(*id, *followed).second)
            out.push_back({*id, std::string(login), *followed, *lost});
    }
    return out;
}

Status load_lost_records(const DataDir& dir, std::string_view channel,
                         std::vector<LostRecord>& records) {
    records.clear();
    File file = File::open_unshared(lost_dates_path(dir, channel), File::Mode::OpenExisting);
    if (!file.is_open())
        return Status(); // no loss with a known date logged yet
    std::string text;
    // The extra byte shows whether the file exceeds the limit: only then does newest_lines drop
    // the partial first line.
    if (Status read = file.read_tail(kLostDatesMaxBytes + 1, text); !read)
        return read;
    records = parse_lost_records(newest_lines(text, kLostDatesMaxBytes));
    return Status();
}

} // namespace lc
