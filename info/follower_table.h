// The info window's follower table without a window: a copy of the follower list taken when
// the window is filled, the rows a search leaves and the order a column gives them.
//
// A copy, not a view of the list: the start-up sequence empties and refills the list while
// the window stays open, and a table of references would then point into freed records.
#pragma once

#include "followers/follower_list.h"
#include "info/insight/insight.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

struct FollowerRow {
    std::string name;
    UserId user_id = 0;
    std::string comment;
    std::int64_t followed_at = 0;   // 0: not known
    std::uint8_t marks = kMarkNone; // kMarkWave, kMarkYoung
    std::int64_t created_at = 0;    // the account's creation; 0: not known
};

// Which rows the mark filter keeps besides the search.
enum class MarkFilter {
    All,
    Wave,  // followers of a follow-bot wave
    Young, // followers whose account was young when they followed
};

enum class FollowerColumn {
    Position, // download order
    Name,
    FollowedAt,
    Comment,
};

class FollowerTable {
public:
    // Takes a copy of `list`; the search and the order stay as they were.
    void assign(const foll_list& list);

    std::size_t total() const { return rows_.size(); }
    // The rows left by the search, in the chosen order: indexes into download order.
    const std::vector<std::uint32_t>& shown() const { return shown_; }
    const FollowerRow& row(std::size_t download_index) const { return rows_[download_index]; }

    // Keeps the rows whose name holds `text`, the letters A-Z and a-z as one case (logins
    // are ASCII; every other byte must be equal). An empty text keeps every row.
    void set_filter(std::string_view text);
    const std::string& filter() const { return filter_; }

    // Marks the rows from what the run learnt of its new followers (none without it); the
    // mark filter applies at once. assign() keeps the marks of the followers still listed.
    void set_marks(const Insight* insight);
    void set_mark_filter(MarkFilter filter);
    MarkFilter mark_filter() const { return mark_filter_; }
    // Rows with each mark, whatever the filters.
    std::size_t marked(std::uint8_t mark) const;

    // Orders the rows by `column`, ties in download order. Position ascending is the order
    // of the download.
    void sort(FollowerColumn column, bool ascending);

    // The comment as stored after the table was filled, so a sort by comment sees it.
    void set_comment(std::size_t download_index, std::string comment);
    // The first row, in download order, with this name (A-Z and a-z as one case, as the
    // follower list finds names); total() when there is none.
    std::size_t find(std::string_view name) const;

private:
    void apply_filter();

    std::vector<FollowerRow> rows_;
    // Every name folded to lower case, back to back; folded_at_[i] is where row i's name
    // starts and folded_at_[i + 1] where it ends. Folded once per fill, so a keystroke only
    // scans.
    std::string folded_;
    std::vector<std::uint32_t> folded_at_;
    std::vector<std::uint32_t> order_; // every row, in the chosen order
    std::vector<std::uint32_t> shown_;
    std::string filter_; // folded
    const Insight* insight_ = nullptr;
    MarkFilter mark_filter_ = MarkFilter::All;
    FollowerColumn column_ = FollowerColumn::Position;
    bool ascending_ = true;
};

// "1,234 of 61,600": the rows shown and the rows there are.
std::string shown_count_text(std::size_t shown, std::size_t total);

// A number with a comma between each group of three digits: 61600 -> "61,600".
std::string grouped_number(std::size_t value);

// The follow date as the table shows it, in local time: "2022-05-24 22:22"; empty when not
// known.
std::string followed_at_text(std::int64_t seconds);

} // namespace lc
