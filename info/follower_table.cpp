#include "info/follower_table.h"

#include <algorithm>
#include <ctime>
#include <numeric>

namespace lc {

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// -1, 0 or 1 as `a` sorts before, with or after `b`, the letters A-Z and a-z as one case.
int compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(fold(a[i]));
        const auto y = static_cast<unsigned char>(fold(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

void FollowerTable::assign(const foll_list& list) {
    rows_.clear();
    rows_.reserve(list.count());
    folded_.clear();
    folded_at_.clear();
    folded_at_.reserve(list.count() + 1);
    folded_at_.push_back(0);
    for (const foll_entry& e : list) {
        rows_.push_back(FollowerRow{e.name, e.user_id, e.comment, e.followed_at});
        for (char c : e.name)
            folded_ += fold(c);
        folded_at_.push_back(static_cast<std::uint32_t>(folded_.size()));
    }
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    set_marks(insight_); // sorts and filters too
}

void FollowerTable::set_marks(const Insight* insight) {
    insight_ = insight;
    const std::unordered_set<UserId> wave_ids =
        insight ? insight->wave_ids() : std::unordered_set<UserId>{};
    for (FollowerRow& r : rows_) {
        r.marks = insight ? insight->marks(r.user_id, r.followed_at, wave_ids) : kMarkNone;
        r.created_at = insight ? insight->accounts.get(r.user_id) : 0;
    }
    sort(column_, ascending_);
}

void FollowerTable::set_mark_filter(MarkFilter filter) {
    mark_filter_ = filter;
    apply_filter();
}

std::size_t FollowerTable::marked(std::uint8_t mark) const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(),
                      [mark](const FollowerRow& r) { return (r.marks & mark) != 0; }));
}

void FollowerTable::set_filter(std::string_view text) {
    filter_.clear();
    for (char c : text)
        filter_ += fold(c);
    apply_filter();
}

void FollowerTable::apply_filter() {
    shown_.clear();
    const std::uint8_t need = mark_filter_ == MarkFilter::Wave    ? kMarkWave
                              : mark_filter_ == MarkFilter::Young ? kMarkYoung
                                                                  : kMarkNone;
    if (filter_.empty() && need == kMarkNone) {
        shown_ = order_;
        return;
    }
    const std::string_view all(folded_);
    for (std::uint32_t i : order_) {
        if (need != kMarkNone && (rows_[i].marks & need) == 0)
            continue;
        const std::string_view name = all.substr(folded_at_[i], folded_at_[i + 1] - folded_at_[i]);
        if (name.find(filter_) != std::string_view::npos)
            shown_.push_back(i);
    }
}

void FollowerTable::sort(FollowerColumn column, bool ascending) {
    column_ = column;
    ascending_ = ascending;
    std::iota(order_.begin(), order_.end(), 0u);
    // Negative: a before b in ascending order of the column alone.
    const auto key_order = [this, column](std::uint32_t a, std::uint32_t b) -> int {
        const FollowerRow& x = rows_[a];
        const FollowerRow& y = rows_[b];
        switch (column) {
        case FollowerColumn::Position:
            return 0;
        case FollowerColumn::Name:
            return compare_folded(x.name, y.name);
        case FollowerColumn::FollowedAt:
            return x.followed_at == y.followed_at ? 0 : (x.followed_at < y.followed_at ? -1 : 1);
        case FollowerColumn::Comment:
            return compare_folded(x.comment, y.comment);
        }
        return 0;
    };
    const auto unknown_date = [this, column](std::uint32_t i) {
        return column == FollowerColumn::FollowedAt && rows_[i].followed_at == 0;
    };
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        // Rows without a follow date stay at the end either way: they say nothing of when.
        if (unknown_date(a) != unknown_date(b))
            return unknown_date(b);
        const int k = key_order(a, b);
        if (k != 0)
            return ascending ? k < 0 : k > 0;
        if (column == FollowerColumn::Position && !ascending)
            return a > b;
        return a < b;
    });
    apply_filter();
}

void FollowerTable::set_comment(std::size_t download_index, std::string comment) {
    if (download_index < rows_.size())
        rows_[download_index].comment = std::move(comment);
}

std::size_t FollowerTable::find(std::string_view name) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (compare_folded(rows_[i].name, name) == 0)
            return i;
    return rows_.size();
}

std::string grouped_number(std::size_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string shown_count_text(std::size_t shown, std::size_t total) {
    return grouped_number(shown) + " of " + grouped_number(total);
}

std::string followed_at_text(std::int64_t seconds) {
    if (seconds <= 0)
        return {};
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, n);
}

} // namespace lc
