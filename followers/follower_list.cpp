#include "followers/follower_list.h"

#include "base/text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace lc {

namespace {

// Fibonacci hashing: the product spreads both the names' FNV hashes and the service's ids
// (close numbers, often) over all 64 bits; its top bits choose the home slot, its low 32 the
// bits a slot keeps.
std::uint64_t spread(std::uint64_t hash) {
    return hash * 0x9E3779B97F4A7C15ULL;
}

std::uint64_t id_hash(UserId id) {
    return spread(static_cast<std::uint64_t>(id));
}

std::uint64_t name_hash(std::string_view name) {
    return spread(AsciiNoCaseHash{}(name));
}

// The tables hold at most three quarters of their slots.
bool fits(std::size_t count, std::size_t slots) {
    return count * 4 <= slots * 3;
}

// The smallest table (at least 16 slots) that holds `count` records.
std::size_t slots_for(std::size_t count) {
    return std::max<std::size_t>(16, (count * 4 + 2) / 3);
}

// The text store's blocks: small for the many small lists, up to a size at which the few
// bytes left at a block's end do not count.
constexpr std::size_t kFirstTextBlock = 1024;
constexpr std::size_t kLargestTextBlock = std::size_t{64} << 10;

} // namespace

const unsigned char FollText::kEmpty[1] = {0};

std::string operator+(const FollText& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out += a.view();
    out += b;
    return out;
}

std::string operator+(std::string_view a, const FollText& b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out += a;
    out += b.view();
    return out;
}

std::string operator+(const FollText& a, char b) {
    std::string out;
    out.reserve(a.size() + 1);
    out += a.view();
    out += b;
    return out;
}

std::ostream& operator<<(std::ostream& out, const FollText& t) {
    return out << t.view();
}

FollComment& FollComment::operator=(FollComment&& other) noexcept {
    if (this != &other) {
        release();
        text_ = std::exchange(other.text_, kEmpty);
    }
    return *this;
}

void FollComment::assign(std::string_view text) {
    text = cut_utf8(up_to_nul(text), kFollCommentMaxBytes);
    if (text == view())
        return;
    unsigned char* fresh = nullptr;
    if (!text.empty()) {
        fresh = new unsigned char[text.size() + 1];
        fresh[0] = static_cast<unsigned char>(text.size());
        std::memcpy(fresh + 1, text.data(), text.size());
    }
    release();
    text_ = fresh ? fresh : kEmpty;
}

void FollComment::release() {
    if (text_ != kEmpty)
        delete[] text_;
    text_ = kEmpty;
}

foll_list::foll_list(const foll_list& other)
    : count_(0), without_id_(other.without_id_), ids_repeat_(other.ids_repeat_),
      names_indexed_(other.names_indexed_), by_name_(other.by_name_), by_id_(other.by_id_),
      pos_bits_(other.pos_bits_) {
    // Each chunk keeps its full capacity, so appending to the copy never moves a record; the
    // names go to the copy's own store, so the copy outlives the original.
    chunks_.reserve(other.chunks_.size());
    for (const foll_entry& entry : other)
        add_record(entry.name, entry.user_id, entry.comment).followed_at = entry.followed_at;
}

foll_list& foll_list::operator=(const foll_list& other) {
    if (this != &other) {
        foll_list copy(other);
        swap(copy);
    }
    return *this;
}

// Swapping containers keeps every record and name where it is, so references stay valid.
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
    text_blocks_.swap(other.text_blocks_);
    std::swap(text_free_, other.text_free_);
    std::swap(text_left_, other.text_left_);
    std::swap(text_block_bytes_, other.text_block_bytes_);
    std::swap(count_, other.count_);
    std::swap(without_id_, other.without_id_);
    std::swap(ids_repeat_, other.ids_repeat_);
    std::swap(names_indexed_, other.names_indexed_);
    by_name_.swap(other.by_name_);
    by_id_.swap(other.by_id_);
    std::swap(pos_bits_, other.pos_bits_);
}

std::size_t foll_list::home_slot(std::uint64_t hash) const {
    // The top 32 bits of the hash scaled to the table: any size, without a division. (A
    // table of 2^32 slots and more, 16 GB, would take the product's low bits: still a slot.)
    return static_cast<std::size_t>(((hash >> 32) * by_id_.size()) >> 32);
}

foll_list::Slot foll_list::hash_bits(std::uint64_t hash) const {
    return static_cast<Slot>(hash) & ~pos_mask();
}

foll_list::Slot foll_list::pos_mask() const {
    return pos_bits_ >= 32 ? ~Slot{0} : (Slot{1} << pos_bits_) - 1;
}

std::size_t foll_list::find_name_slot(std::string_view name, std::uint64_t hash) const {
    const std::size_t slots = by_name_.size();
    const Slot bits = hash_bits(hash);
    for (std::size_t i = home_slot(hash);; i = i + 1 == slots ? 0 : i + 1) {
        const Slot slot = by_name_[i];
        if (slot == 0 ||
            (hash_bits(slot) == bits && equals_ascii_nocase(at(position(slot) - 1).name, name)))
            return i;
    }
}

std::size_t foll_list::find_id_slot(UserId id) const {
    const std::size_t slots = by_id_.size();
    const std::uint64_t hash = id_hash(id);
    const Slot bits = hash_bits(hash);
    for (std::size_t i = home_slot(hash);; i = i + 1 == slots ? 0 : i + 1) {
        const Slot slot = by_id_[i];
        if (slot == 0 || (hash_bits(slot) == bits && at(position(slot) - 1).user_id == id))
            return i;
    }
}

void foll_list::rebuild_indexes(std::size_t slots) {
    // Each name and id is in a table once (with its first record), so each goes to the new
    // table's first free slot from its home without a key compared. A slot keeps too few bits
    // of the hash to place it anew, so the records' keys are hashed again.
    const std::size_t capacity = slots * 3 / 4;
    ZeroedArray<Slot> names(names_indexed_ ? slots : 0);
    ZeroedArray<Slot> ids(slots);
    const Slot old_mask = pos_mask();
    ZeroedArray<Slot> old_names;
    ZeroedArray<Slot> old_ids;
    old_names.swap(by_name_);
    old_ids.swap(by_id_);
    by_name_.swap(names);
    by_id_.swap(ids);
    pos_bits_ = static_cast<unsigned>(std::bit_width(capacity));
    const auto put = [this](ZeroedArray<Slot>& table, std::uint64_t hash, Slot pos) {
        std::size_t i = home_slot(hash);
        while (table[i] != 0)
            i = i + 1 == table.size() ? 0 : i + 1;
        table[i] = hash_bits(hash) | pos;
    };
    for (const Slot slot : old_names)
        if (const Slot pos = slot & old_mask; pos != 0)
            put(by_name_, name_hash(at(pos - 1).name), pos);
    for (const Slot slot : old_ids)
        if (const Slot pos = slot & old_mask; pos != 0)
            put(by_id_, id_hash(at(pos - 1).user_id), pos);
}

void foll_list::grow_for(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("follower list: too many records");
    if (!fits(count, by_id_.size()))
        rebuild_indexes(std::max(slots_for(count), 2 * by_id_.size()));
}

void foll_list::index_name(std::string_view name, std::uint32_t pos) {
    const std::uint64_t hash = name_hash(name);
    Slot& slot = by_name_[find_name_slot(name, hash)];
    if (slot == 0)
        slot = hash_bits(hash) | pos;
}

void foll_list::index_names(bool on) {
    if (on == names_indexed_)
        return;
    names_indexed_ = on;
    if (!on) {
        by_name_.clear();
        return;
    }
    by_name_ = ZeroedArray<Slot>(by_id_.size());
    for (std::size_t i = 0; i < count_; ++i)
        index_name(at(i).name, static_cast<std::uint32_t>(i + 1));
}

FollName foll_list::store_name(std::string_view text) {
    if (text.empty())
        return {};
    const std::size_t bytes = text.size() + 1;
    if (bytes > text_left_) {
        const std::size_t size = text_blocks_.empty()
                                     ? kFirstTextBlock
                                     : std::min(kLargestTextBlock, 2 * text_block_bytes_);
        text_blocks_.reserve(text_blocks_.size() + 1); // the block below is never lost
        auto block = std::make_unique_for_overwrite<unsigned char[]>(size);
        text_free_ = block.get();
        text_left_ = size;
        text_block_bytes_ = size;
        text_blocks_.push_back(std::move(block));
    }
    unsigned char* stored = text_free_;
    stored[0] = static_cast<unsigned char>(text.size());
    std::memcpy(stored + 1, text.data(), text.size());
    text_free_ += bytes;
    text_left_ -= bytes;
    return FollName(stored);
}

foll_entry& foll_list::add_record(std::string_view name, UserId user_id, std::string_view comment) {
    const std::size_t chunk = count_ >> kChunkBits;
    if (chunk == chunks_.size()) {
        Chunk fresh;
        fresh.reserve(kChunkSize); // never grown again, so its records never move
        chunks_.push_back(std::move(fresh));
    }
    // The texts are made first: a name that finds no room leaves the list as it was.
    FollComment owned(comment);
    const FollName stored = store_name(name);
#if defined(__cpp_aggregate_paren_init)
    foll_entry& entry = chunks_[chunk].emplace_back(user_id, stored, std::move(owned), 0);
#else // built in place where the compiler can; else moved in once
    foll_entry& entry =
        chunks_[chunk].emplace_back(foll_entry{user_id, stored, std::move(owned), 0});
#endif
    ++count_;
    return entry;
}

foll_entry& foll_list::append(std::string_view name, UserId user_id, std::string_view comment) {
    // Everything that can fail comes first: the list and its indexes change together or not.
    grow_for(count_ + 1);
    const std::size_t id_at = find_id_slot(user_id);
    foll_entry& entry = add_record(name, user_id, comment);
    const auto pos = static_cast<std::uint32_t>(count_);
    if (names_indexed_)
        index_name(entry.name, pos);
    if (user_id == 0)
        ++without_id_;
    if (by_id_[id_at] == 0)
        by_id_[id_at] = hash_bits(id_hash(user_id)) | pos;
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
    const Slot slot = by_name_[find_name_slot(name, name_hash(name))];
    return slot == 0 ? nullptr : &at(position(slot) - 1);
}

foll_entry* foll_list::find_id(UserId user_id) {
    return const_cast<foll_entry*>(std::as_const(*this).find_id(user_id));
}

const foll_entry* foll_list::find_id(UserId user_id) const {
    if (count_ == 0)
        return nullptr;
    const Slot slot = by_id_[find_id_slot(user_id)];
    return slot == 0 ? nullptr : &at(position(slot) - 1);
}

const foll_entry* foll_list::find_id(UserId user_id, std::size_t& near) const {
    // While every id is on one record, the record at `near` with the id is the first one.
    if (!ids_repeat_ && near < count_ && at(near).user_id == user_id)
        return &at(near++);
    if (count_ == 0)
        return nullptr;
    const Slot slot = by_id_[find_id_slot(user_id)];
    if (slot == 0)
        return nullptr;
    near = position(slot); // the position after the record found
    return &at(near - 1);
}

void foll_list::reserve(std::size_t count) {
    if (count > count_)
        grow_for(count);
}

void foll_list::clear() {
    chunks_.clear();
    text_blocks_.clear();
    text_free_ = nullptr;
    text_left_ = 0;
    text_block_bytes_ = 0;
    count_ = 0;
    without_id_ = 0;
    ids_repeat_ = false;
    names_indexed_ = true;
    by_name_.clear();
    by_id_.clear();
    pos_bits_ = 0;
}

foll_entry& foll_create(foll_list& list, std::string_view name, UserId user_id,
                        std::string_view comment) {
    return list.append(cut_utf8(up_to_nul(name), kFollNameMaxBytes), user_id, comment);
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
    entry.comment = comment;
}

} // namespace lc
