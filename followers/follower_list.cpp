#include "followers/follower_list.h"

#include "base/text.h"

#include <utility>

namespace lc {

foll_list::NameKey::NameKey(std::string_view n) : name(n), hash(AsciiNoCaseHash{}(n)) {}

bool foll_list::NameEqual::operator()(const NameKey& a, const NameKey& b) const noexcept {
    return a.hash == b.hash && equals_ascii_nocase(a.name, b.name);
}

foll_list::foll_list(const foll_list& other) : entries_(other.entries_) {
    by_name_.reserve(entries_.size());
    by_id_.reserve(entries_.size());
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        by_name_.try_emplace(NameKey(it->name), &*it);
        by_id_.try_emplace(it->user_id, &*it);
    }
}

foll_list& foll_list::operator=(const foll_list& other) {
    if (this != &other) {
        foll_list copy(other);
        swap(copy);
    }
    return *this;
}

// Swapping containers keeps every element where it is, so the index stays valid.
foll_list::foll_list(foll_list&& other) noexcept {
    swap(other);
}

foll_list& foll_list::operator=(foll_list&& other) noexcept {
    if (this != &other) {
        clear();
        swap(other);
    }
    return *this;
}

void foll_list::swap(foll_list& other) noexcept {
    entries_.swap(other.entries_);
    by_name_.swap(other.by_name_);
    by_id_.swap(other.by_id_);
}

foll_entry& foll_list::append(std::string name, UserId user_id, std::string comment) {
    foll_entry& entry =
        entries_.emplace_back(foll_entry{user_id, std::move(name), std::move(comment), 0});
    try {
        index_last();
    } catch (...) {
        entries_.pop_back(); // keep list and index in step
        throw;
    }
    return entry;
}

void foll_list::index_last() {
    foll_entry& entry = entries_.back();
    // try_emplace leaves an existing key alone: the first record with a name or id stays.
    const auto [name_it, name_added] = by_name_.try_emplace(NameKey(entry.name), &entry);
    try {
        by_id_.try_emplace(entry.user_id, &entry);
    } catch (...) {
        if (name_added)
            by_name_.erase(name_it);
        throw;
    }
}

foll_entry* foll_list::find(std::string_view name) {
    const auto it = by_name_.find(NameKey(name));
    return it == by_name_.end() ? nullptr : it->second;
}

const foll_entry* foll_list::find(std::string_view name) const {
    const auto it = by_name_.find(NameKey(name));
    return it == by_name_.end() ? nullptr : it->second;
}

foll_entry* foll_list::find_id(UserId user_id) {
    const auto it = by_id_.find(user_id);
    return it == by_id_.end() ? nullptr : it->second;
}

const foll_entry* foll_list::find_id(UserId user_id) const {
    const auto it = by_id_.find(user_id);
    return it == by_id_.end() ? nullptr : it->second;
}

void foll_list::reserve(std::size_t count) {
    by_name_.reserve(count);
    by_id_.reserve(count);
}

void foll_list::clear() {
    by_name_.clear();
    by_id_.clear();
    entries_.clear();
}

foll_entry& foll_create(foll_list& list, std::string_view name, UserId user_id,
                        std::string_view comment) {
    return list.append(std::string(cut_utf8(up_to_nul(name), kFollNameMaxBytes)), user_id,
                       std::string(cut_utf8(up_to_nul(comment), kFollCommentMaxBytes)));
}

foll_entry* foll_find(foll_list& list, std::string_view name) {
    return list.find(name);
}

const foll_entry* foll_find(const foll_list& list, std::string_view name) {
    return list.find(name);
}

foll_entry* foll_find_id(foll_list& list, UserId user_id) {
    return list.find_id(user_id);
}

const foll_entry* foll_find_id(const foll_list& list, UserId user_id) {
    return list.find_id(user_id);
}

void foll_clr(foll_list& list) {
    list.clear();
}

void foll_set_comment(foll_entry& entry, std::string_view comment) {
    entry.comment = cut_utf8(up_to_nul(comment), kFollCommentMaxBytes);
}

} // namespace lc
