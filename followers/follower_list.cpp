#include "followers/follower_list.h"

#include "base/text.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <utility>

namespace lc {

namespace {

// Fibonacci hashing: the top bits of the product spread both the names' FNV hashes and the
// service's ids (close numbers, often) over the table.
std::size_t home_slot(std::uint64_t hash, std::size_t slots) {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >>
                                    (64 - std::countr_zero(slots)));
}

// A name's slot comes from the 32 bits of its hash that the slot keeps, so the tables can
// grow without hashing the names again.
std::uint32_t name_tag(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::uint64_t name_hash(std::string_view name) {
    return AsciiNoCaseHash{}(name);
}

// The smallest table (a power of two, at least 16) that holds `count` records at most half full.
std::size_t slots_for(std::size_t count) {
    return std::bit_ceil(std::max<std::size_t>(16, count * 2));
}

} // namespace

foll_list::foll_list(const foll_list& other)
    : count_(other.count_), without_id_(other.without_id_), ids_repeat_(other.ids_repeat_),
      names_indexed_(other.names_indexed_), by_name_(other.by_name_), by_id_(other.by_id_) {
    // Each chunk keeps its full capacity, so appending to the copy never moves a record.
    chunks_.reserve(other.chunks_.size());
    for (const Chunk& chunk : other.chunks_) {
        Chunk& copy = chunks_.emplace_back();
        copy.reserve(kChunkSize);
        for (const foll_entry& entry : chunk)
            copy.push_back(entry);
    }
}

foll_list& foll_list::operator=(const foll_list& other) {
    if (this != &other) {
        foll_list copy(other);
        swap(copy);
    }
    return *this;
}

// Swapping containers keeps every record where it is, so references stay valid.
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
    chunks_.swap(other.chunks_);
    std::swap(count_, other.count_);
    std::swap(without_id_, other.without_id_);
    std::swap(ids_repeat_, other.ids_repeat_);
    std::swap(names_indexed_, other.names_indexed_);
    by_name_.swap(other.by_name_);
    by_id_.swap(other.by_id_);
}

std::size_t foll_list::find_name_slot(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = by_name_.size() - 1;
    const std::uint32_t tag = name_tag(hash);
    for (std::size_t i = home_slot(tag, by_name_.size());; i = (i + 1) & mask) {
        const NameSlot& slot = by_name_[i];
        if (slot.pos == 0 || (slot.tag == tag && equals_ascii_nocase(at(slot.pos - 1).name, name)))
            return i;
    }
}

std::size_t foll_list::find_id_slot(UserId id) const {
    const std::size_t mask = by_id_.size() - 1;
    for (std::size_t i = home_slot(static_cast<std::uint64_t>(id), by_id_.size());;
         i = (i + 1) & mask) {
        const IdSlot& slot = by_id_[i];
        if (slot.pos == 0 || slot.id == id)
            return i;
    }
}

void foll_list::rebuild_indexes(std::size_t slots) {
    // Each name and id is in a table once (with its first record), so the slots move to the
    // new tables as they are, without reading a record or comparing a key.
    ZeroedArray<NameSlot> names(names_indexed_ ? slots : 0);
    ZeroedArray<IdSlot> ids(slots);
    const std::size_t mask = slots - 1;
    for (const NameSlot& slot : by_name_) {
        if (slot.pos == 0)
            continue;
        std::size_t i = home_slot(slot.tag, slots);
        while (names[i].pos != 0)
            i = (i + 1) & mask;
        names[i] = slot;
    }
    for (const IdSlot& slot : by_id_) {
        if (slot.pos == 0)
            continue;
        std::size_t i = home_slot(static_cast<std::uint64_t>(slot.id), slots);
        while (ids[i].pos != 0)
            i = (i + 1) & mask;
        ids[i] = slot;
    }
    by_name_.swap(names);
    by_id_.swap(ids);
}

void foll_list::grow_for(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("follower list: too many records");
    if (count * 2 > by_id_.size())
        rebuild_indexes(slots_for(std::max(count, by_id_.size())));
}

void foll_list::index_name(std::string_view name, std::uint32_t pos) {
    const std::uint64_t hash = name_hash(name);
    NameSlot& slot = by_name_[find_name_slot(name, hash)];
    if (slot.pos == 0)
        slot = {name_tag(hash), pos};
}

void foll_list::index_names(bool on) {
    if (on == names_indexed_)
        return;
    names_indexed_ = on;
    if (!on) {
        by_name_.clear();
        return;
    }
    by_name_ = ZeroedArray<NameSlot>(by_id_.size());
    for (std::size_t i = 0; i < count_; ++i)
        index_name(at(i).name, static_cast<std::uint32_t>(i + 1));
}

foll_entry& foll_list::append(std::string name, UserId user_id, std::string comment) {
    // Everything that can fail comes first: the list and its indexes change together or not.
    grow_for(count_ + 1);
    const std::size_t chunk = count_ >> kChunkBits;
    if (chunk == chunks_.size()) {
        Chunk fresh;
        fresh.reserve(kChunkSize); // never grown again, so its records never move
        chunks_.push_back(std::move(fresh));
    }
    const std::size_t id_at = find_id_slot(user_id);
#if defined(__cpp_aggregate_paren_init)
    foll_entry& entry = chunks_[chunk].emplace_back(user_id, std::move(name), std::move(comment));
#else // built in place where the compiler can; else the name is copied once
    foll_entry& entry =
        chunks_[chunk].emplace_back(foll_entry{user_id, std::move(name), std::move(comment), 0});
#endif
    const auto pos = static_cast<std::uint32_t>(++count_);
    if (names_indexed_)
        index_name(entry.name, pos);
    if (user_id == 0)
        ++without_id_;
    if (by_id_[id_at].pos == 0)
        by_id_[id_at] = {user_id, pos};
    else
        ids_repeat_ = true;
    return entry;
}

foll_entry* foll_list::find(std::string_view name) {
    return const_cast<foll_entry*>(std::as_const(*this).find(name));
}

const foll_entry* foll_list::find(std::string_view name) const {
    if (count_ == 0)
        return nullptr;
    if (!names_indexed_) {
        for (std::size_t i = 0; i < count_; ++i)
            if (equals_ascii_nocase(at(i).name, name))
                return &at(i);
        return nullptr;
    }
    const NameSlot& slot = by_name_[find_name_slot(name, name_hash(name))];
    return slot.pos == 0 ? nullptr : &at(slot.pos - 1);
}

foll_entry* foll_list::find_id(UserId user_id) {
    return const_cast<foll_entry*>(std::as_const(*this).find_id(user_id));
}

const foll_entry* foll_list::find_id(UserId user_id) const {
    if (count_ == 0)
        return nullptr;
    const IdSlot& slot = by_id_[find_id_slot(user_id)];
    return slot.pos == 0 ? nullptr : &at(slot.pos - 1);
}

const foll_entry* foll_list::find_id(UserId user_id, std::size_t& near) const {
    // While every id is on one record, the record at `near` with the id is the first one.
    if (!ids_repeat_ && near < count_ && at(near).user_id == user_id)
        return &at(near++);
    if (count_ == 0)
        return nullptr;
    const IdSlot& slot = by_id_[find_id_slot(user_id)];
    if (slot.pos == 0)
        return nullptr;
    near = slot.pos; // the position after the record found
    return &at(slot.pos - 1);
}

void foll_list::reserve(std::size_t count) {
    if (count > count_)
        grow_for(count);
}

void foll_list::clear() {
    chunks_.clear();
    count_ = 0;
    without_id_ = 0;
    ids_repeat_ = false;
    names_indexed_ = true;
    by_name_.clear();
    by_id_.clear();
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
