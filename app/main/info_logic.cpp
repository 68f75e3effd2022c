#include "app/main/info_logic.h"

#include "app/main/main_state.h"
#include "base/text.h"
#include "followers/follower_file.h"
#include "followers/follower_list.h"
#include "platform/file.h"

#include <algorithm>
#include <exception>

namespace lc {

std::string read_change_log(File& changes_file) {
    std::string text;
    // One byte more than shown tells whether the first byte shown begins a line.
    if (!changes_file.is_open() || !changes_file.read_tail(kChangesShownMaxBytes + 1, text))
        return {};
    if (text.size() > kChangesShownMaxBytes) {
        // Start behind the first line feed, so a line that ends right before the last
        // kChangesShownMaxBytes bytes is left out whole and no line is cut.
        const auto lf = text.find('\n');
        text.erase(0, lf == std::string::npos ? text.size() : lf + 1);
    }
    return text;
}

FollowerInfo follower_info(const foll_list& list, std::string_view name) {
    const foll_entry* entry = foll_find(list, name);
    if (!entry)
        return {};
    return {entry->name, std::to_string(entry->user_id), entry->comment};
}

CommentStoreResult store_comment(MainState& state, std::string_view name,
                                 std::string_view comment) {
    const Hold hold = state.sync_owner().hold(SyncSource::Comment);
    if (hold == Hold::Busy)
        return {CommentStored::Busy,
                "The follower list is being downloaded or stored, so the comment was not "
                "stored. Press SAVE again when that has finished."};
    if (hold == Hold::Incomplete)
        return {CommentStored::Incomplete,
                "The last download of the follower list did not finish, so only part of the "
                "list is known and the comment was not stored (storing that part would drop "
                "the other followers and their comments from the follower file). Press "
                "Refresh, then SAVE once the download has finished."};
    foll_entry* entry = foll_find(state.sync.current_followers, name);
    if (!entry)
        return {};
    foll_set_comment(*entry, comment);
    const Status stored = state.sync_owner().commit_comment();
    if (!stored)
        return {CommentStored::NotInFile,
                "The comment on " + entry->name +
                    " could not be stored in the follower file: " + stored.error() +
                    "\n\nIt is kept only until the next Refresh or the end of the program:\n" +
                    entry->comment + "\n\nPress SAVE to try again."};
    return {CommentStored::Stored, {}};
}

InsightView read_insight(MainState& state, std::int64_t now, std::int64_t from) {
    InsightView view;
    std::string log;
    if (state.sync.changes_file.is_open()) {
        if (const Status read = state.sync.changes_file.read_tail(kInsightLogMaxBytes + 1, log);
            !read)
            view.error = read.error();
        if (log.size() > kInsightLogMaxBytes) {
            const auto lf = log.find('\n');
            log.erase(0, lf == std::string::npos ? log.size() : lf + 1);
        }
    }
    try {
        if (const Status loaded =
                load_lost_records(state.data_dir(), state.sync.channel_name, view.lost_records);
            !loaded)
            view.error = loaded.error();
    } catch (const std::exception& e) { // a channel name that is no login: no file
        view.error = e.what();
    }
    const std::vector<LostFollower> lost = lost_followers(log, view.lost_records);
    for (const LostFollower& f : lost)
        view.lost_lines += f.line != LostFollower::kNoLine;
    std::vector<std::int64_t> dates;
    dates.reserve(state.sync.current_followers.count());
    for (const foll_entry& e : state.sync.current_followers)
        dates.push_back(e.followed_at);
    view.growth = growth_series(dates, lost_events(lost), now, from);
    view.churn = churn(lost);
    return view;
}

bool refused_in_comment(char c) {
    return c == ',' || c == '\n' || c == '\r' || c == '\0';
}

namespace {

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string without_refused(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!refused_in_comment(c))
            out += c;
    return out;
}

} // namespace

CommentEdit filter_comment_edit(std::string_view accepted, std::string_view edited,
                                std::size_t cursor) {
    cursor = std::min(cursor, edited.size());
    // The changed part of `edited`: what lies between the text kept in front of it and the
    // text kept behind it. The kept tail ends the text behind the cursor, where an edit
    // leaves the cursor.
    std::size_t tail = 0;
    const std::size_t tail_max = std::min(edited.size() - cursor, accepted.size());
    while (tail < tail_max &&
           accepted[accepted.size() - 1 - tail] == edited[edited.size() - 1 - tail])
        ++tail;
    std::size_t head = 0;
    const std::size_t head_max = std::min(edited.size(), accepted.size()) - tail;
    while (head < head_max && accepted[head] == edited[head])
        ++head;
    // Whole characters only on both sides of the changed part.
    while (head > 0 && head < edited.size() && continuation(edited[head]))
        --head;
    while (tail > 0 && continuation(edited[edited.size() - tail]))
        --tail;

    const std::string front = without_refused(edited.substr(0, head));
    const std::string back = without_refused(edited.substr(edited.size() - tail));
    std::string middle = without_refused(edited.substr(head, edited.size() - tail - head));

    const std::size_t filtered = front.size() + middle.size() + back.size();
    CommentEdit out;
    out.refused_dropped = filtered < edited.size();
    if (front.size() + back.size() > kFollCommentMaxBytes) {
        // The text kept from before is itself too long (it never came from this filter).
        out.text = cut_utf8(front + middle + back, kFollCommentMaxBytes);
        out.cursor = std::min(out.text.size(), front.size() + middle.size());
        while (out.cursor < out.text.size() && continuation(out.text[out.cursor]))
            --out.cursor;
    } else {
        middle.resize(cut_utf8(middle, kFollCommentMaxBytes - front.size() - back.size()).size());
        out.text = front + middle + back;
        out.cursor = front.size() + middle.size();
    }
    out.cut = out.text.size() < filtered;
    if (out.text == edited)
        out.cursor = cursor; // nothing dropped: the cursor stays where the edit put it
    return out;
}

} // namespace lc
