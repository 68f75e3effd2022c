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

namespace {

// A row's place in a sort: the first eight bytes of its folded text big-endian (zeros past
// its end: the texts hold no NUL byte, so a shorter text keys lower), or a follow date with
// its sign bit turned, so that comparing keys compares what they stand for.
struct SortKey {
    std::uint64_t key;
    std::uint32_t row;
};

std::uint64_t text_key(std::string_view text) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < text.size() ? static_cast<unsigned char>(fold(text[i])) : 0u);
    return key;
}

std::uint64_t date_key(std::int64_t seconds) {
    return static_cast<std::uint64_t>(seconds) ^ (std::uint64_t{1} << 63);
}

} // namespace

void FollowerTable::sort(FollowerColumn column, bool ascending) {
    column_ = column;
    ascending_ = ascending;
    std::iota(order_.begin(), order_.end(), 0u);
    if (column == FollowerColumn::Position) {
        if (!ascending)
            std::reverse(order_.begin(), order_.end());
        apply_filter();
        return;
    }
    // Keys sorted in one array: a million rows order in a fraction of the time of comparing
    // the rows themselves. Texts that share their first eight bytes are compared whole.
    const std::string_view all(folded_);
    const auto folded_name = [&](std::uint32_t i) {
        return all.substr(folded_at_[i], folded_at_[i + 1] - folded_at_[i]);
    };
    std::vector<SortKey> keys;
    keys.reserve(rows_.size());
    std::vector<std::uint32_t> undated; // rows without a follow date: last either way
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
        const FollowerRow& r = rows_[i];
        switch (column) {
        case FollowerColumn::Position:
            break;
        case FollowerColumn::Name:
            keys.push_back({text_key(folded_name(i)), i});
            break;
        case FollowerColumn::FollowedAt:
            if (r.followed_at == 0)
                undated.push_back(i);
            else
                keys.push_back({date_key(r.followed_at), i});
            break;
        case FollowerColumn::Comment:
            keys.push_back({text_key(r.comment), i});
            break;
        }
    }
    // Negative: a before b in ascending order of the whole text; dates are whole in the key.
    const auto whole_order = [&](std::uint32_t a, std::uint32_t b) -> int {
        if (column == FollowerColumn::Name)
            return folded_name(a).compare(folded_name(b));
        if (column == FollowerColumn::Comment)
            return compare_folded(rows_[a].comment, rows_[b].comment);
        return 0;
    };
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.key != b.key)
            return ascending ? a.key < b.key : a.key > b.key;
        if (const int k = whole_order(a.row, b.row); k != 0)
            return ascending ? k < 0 : k > 0;
        return a.row < b.row; // ties in download order
    });
    std::transform(keys.begin(), keys.end(), order_.begin(),
                   [](const SortKey& k) { return k.row; });
    std::copy(undated.begin(), undated.end(),
              order_.begin() + static_cast<std::ptrdiff_t>(keys.size()));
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
