#include "followers/follower_file.h"

#include "base/text.h"
#include "base/time_text.h"
#include "followers/line_reader.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace lc {

namespace {

void append_field(std::string& out, std::string_view text, std::size_t max_bytes) {
    const std::size_t from = out.size();
    out += cut_utf8(up_to_nul(text), max_bytes);
    // A line break would split the record (the service's logins and the window's comments
    // hold none). One pass over the few bytes just added.
    for (auto c = out.begin() + static_cast<std::ptrdiff_t>(from); c != out.end(); ++c)
        if (*c == '\r' || *c == '\n')
            *c = ' ';
    out.push_back(',');
}

// The text up to the next comma, and `rest` moved behind that comma. A field without its
// comma runs to the end of the line; fields after the line's end are empty.
std::string_view take_field(std::string_view& rest) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) {
        const std::string_view field = rest;
        rest = {};
        return field;
    }
    const std::string_view field = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    return field;
}

} // namespace

std::string foll_file_path(const DataDir& dir, std::string_view channel) {
    return dir.channel_file(channel, "follower.txt");
}

void foll_append_line(std::string& out, const foll_entry& entry) {
    append_field(out, entry.name, kFollNameMaxBytes);
    append_decimal(out, entry.user_id);
    out.push_back(',');
    append_field(out, entry.comment, kFollCommentMaxBytes);
    // The follow date stands behind the three fields that every reader knows, and only where
    // it is known, so a list without dates is written exactly as before.
    if (entry.followed_at > 0) {
        append_rfc3339_utc(out, entry.followed_at);
        out.push_back(',');
    }
    out.push_back('\n');
}

std::string foll_file_line(const foll_entry& entry) {
    std::string line;
    foll_append_line(line, entry);
    return line;
}

namespace {

// Whether `file` holds the blocks of `next_block` (up to the empty one) and nothing else,
// from its start; read as they are made, so it stops at the first difference.
bool holds_exactly(File& file, const std::function<std::string_view()>& next_block) {
    std::size_t left = file.size();
    if (!file.seek_start())
        return false;
    std::string read;
    for (std::string_view block = next_block(); !block.empty(); block = next_block()) {
        if (block.size() > left)
            return false;
        read.resize(block.size());
        for (std::size_t got = 0; got < read.size();) {
            const std::size_t n = file.read(read.data() + got, read.size() - got);
            if (n == 0)
                return false;
            got += n;
        }
        if (read != block)
            return false;
        left -= block.size();
    }
    return left == 0;
}

} // namespace

Status foll_save(const foll_list& list, const DataDir& dir, std::string_view channel,
                 const FollowerFileText* made) {
    if (list.empty())
        return {};
    const std::string path = foll_file_path(dir, channel);
    // Hold the file as the program always does, so a second running copy cannot read or
    // write it meanwhile; then replace it whole.
    File lock = File::open_unshared(path, File::Mode::OpenOrCreate);
    if (!lock.is_open())
        return Status::failed("cannot write " + path + ": " + lock.open_error());
    // Made in blocks, so that a large list's file is never held whole in memory (and a block
    // goes to the disk while the next is made).
    constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    const bool whole_text = made && made->lines == list.count();
    std::string block;
    auto next = list.begin();
    std::string_view rest;
    const auto from_start = [&] {
        next = list.begin();
        rest = whole_text ? std::string_view(made->text) : std::string_view();
    };
    std::function<std::string_view()> next_block;
    if (whole_text) {
        next_block = [&rest]() {
            const std::string_view part = rest.substr(0, kBlockBytes);
            rest.remove_prefix(part.size());
            return part;
        };
    } else {
        block.reserve(kBlockBytes + 1024); // a line has at most some 430 bytes
        next_block = [&block, &next, &list]() -> std::string_view {
            block.clear();
            for (; next != list.end() && block.size() < kBlockBytes; ++next)
                foll_append_line(block, *next);
            return block;
        };
    }
    // A sync that found no change would write the same bytes again and wait for the disk: the
    // file is left as it is. Reading it costs a fraction of that, and a changed list differs
    // early (its new followers come first).
    from_start();
    if ((!whole_text || made->text.size() == lock.size()) && holds_exactly(lock, next_block))
        return {};
    from_start();
    Status written = replace_file_atomically(path, next_block);
    if (written)
        lock.close_in_background(); // the replaced file, whose blocks are freed on closing
    return written;
}

Status foll_load(foll_list& list, const DataDir& dir, std::string_view channel) {
    foll_clr(list);
    const std::string path = foll_file_path(dir, channel);
    File file = File::open_unshared(path, File::Mode::OpenOrCreate);
    if (!file.is_open())
        return Status::failed("cannot read " + path + ": " + file.open_error());
    // Room for the lines the file's size suggests (a line with a follow date has about 45
    // bytes, one without some 25: the estimate errs towards room), so that the indexes are
    // not rebuilt on the way.
    constexpr std::size_t kMostReserved = 4'000'000;
    // A saved list is looked up by id; by name only where a line has no id, so its names are
    // indexed only then (once the whole file is read).
    list.index_names(false);
    list.reserve(std::min(file.size() / 40, kMostReserved));
    LineReader reader(file);
    while (const auto line = reader.next_line()) {
        std::string_view rest = *line;
        // An editor may put a byte-order mark in front; as part of the first name it would
        // make that follower look renamed. Marks are taken off until the first follower, so
        // that no name read here writes a line that reads back otherwise.
        while (list.empty() && rest.substr(0, 3) == "\xEF\xBB\xBF")
            rest.remove_prefix(3);
        // The program writes no such lines; taking them for the end would drop every
        // follower behind them at the next save.
        if (rest.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const std::string_view name = take_field(rest);
        const UserId user_id = decimal_to_int64(take_field(rest));
        const std::string_view comment = take_field(rest);
        foll_entry& entry = foll_create(list, name, user_id, comment);
        if (const auto date = parse_rfc3339_utc(take_field(rest)))
            entry.followed_at = *date;
    }
    if (list.count_without_id() > 0)
        list.index_names(true);
    return {};
}

} // namespace lc
