// The follower list: one record per follower of a channel, kept in the order in which the
// records were appended, with an index by name and by user id for constant-time lookups.
// A list is built once per download and read many times; it never loses single records.
#pragma once

#include "base/zeroed_array.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lc {

// A user id of the service: decimal digits in 64 bits (they passed 2^31 in use).
using UserId = std::int64_t;

inline constexpr std::size_t kFollNameMaxBytes = 255;
inline constexpr std::size_t kFollCommentMaxBytes = 127;

// A follower's text as a record holds it: a length byte in front of the bytes (both limits
// fit in one), read like a std::string_view. A record of a million-follower list is a
// pointer per text instead of a std::string's 32 bytes.
class FollText {
public:
    std::string_view view() const {
        return {reinterpret_cast<const char*>(text_ + 1), static_cast<std::size_t>(text_[0])};
    }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }

    const char* data() const { return reinterpret_cast<const char*>(text_ + 1); }
    std::size_t size() const { return text_[0]; }
    bool empty() const { return text_[0] == 0; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }

    friend bool operator==(const FollText& a, const FollText& b) { return a.view() == b.view(); }
    friend bool operator==(const FollText& a, std::string_view b) { return a.view() == b; }
    friend std::string operator+(const FollText& a, std::string_view b);
    friend std::string operator+(std::string_view a, const FollText& b);
    friend std::string operator+(const FollText& a, char b);
    friend std::ostream& operator<<(std::ostream& out, const FollText& t);

protected:
    FollText() = default;
    explicit FollText(const unsigned char* text) : text_(text) {}

    static const unsigned char kEmpty[1];
    const unsigned char* text_ = kEmpty;
};

// A name, kept in its list's text store: fixed once the record is in a list (the list
// indexes it), valid while the list holds the record.
class FollName : public FollText {
public:
    FollName() = default;

private:
    friend class foll_list;
    explicit FollName(const unsigned char* text) : FollText(text) {}
};

// A comment, the user's own note: owned by its record, changed in place. Most followers have
// none, and an empty comment takes no memory besides the record's pointer. Every text given
// is cut to kFollCommentMaxBytes without splitting a UTF-8 character and ends at a NUL byte.
class FollComment : public FollText {
public:
    FollComment() = default;
    explicit FollComment(std::string_view text) { assign(text); }
    FollComment(FollComment&& other) noexcept : FollText(std::exchange(other.text_, kEmpty)) {}
    FollComment& operator=(FollComment&& other) noexcept;
    FollComment(const FollComment&) = delete;
    FollComment& operator=(const FollComment&) = delete;
    ~FollComment() { release(); }

    FollComment& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

private:
    void assign(std::string_view text);
    void release();
};

// One follower, as its list holds it (records are made by foll_create and live in a list;
// they are not copied out, as the name lives in the list's store).
struct foll_entry {
    UserId user_id = 0;
    const FollName name;
    FollComment comment;
    // When the follow began, in seconds since 1970 (UTC); 0 where the service did not say.
    std::int64_t followed_at = 0;
};

class foll_list {
    // Records live in chunks that never move, so a reference to a record stays valid while
    // the list grows; the indexes hold positions, not pointers, and copy as they are.
    static constexpr std::size_t kChunkBits = 10;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
    using Chunk = std::vector<foll_entry>;

    template <class List, class Entry> class basic_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = foll_entry;
        using difference_type = std::ptrdiff_t;
        using pointer = Entry*;
        using reference = Entry&;

        basic_iterator() = default;
        basic_iterator(List* list, std::size_t at) : list_(list), at_(at) {}
        // A mutable iterator converts to a const one.
        template <class L, class E>
        basic_iterator(const basic_iterator<L, E>& other) : list_(other.list_), at_(other.at_) {}

        reference operator*() const { return list_->at(at_); }
        pointer operator->() const { return &list_->at(at_); }
        basic_iterator& operator++() {
            ++at_;
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
            return a.at_ == b.at_;
        }

    private:
        template <class L, class E> friend class basic_iterator;
        List* list_ = nullptr;
        std::size_t at_ = 0;
    };

public:
    using iterator = basic_iterator<foll_list, foll_entry>;
    using const_iterator = basic_iterator<const foll_list, const foll_entry>;

    foll_list() = default;
    foll_list(const foll_list& other);
    foll_list& operator=(const foll_list& other);
    foll_list(foll_list&& other) noexcept;
    foll_list& operator=(foll_list&& other) noexcept;
    ~foll_list() = default;

    std::size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, count_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    // The first record, in list order, with this name (a-z/A-Z as one case), or nullptr.
    // Constant time while names are indexed; a walk through the list while they are not.
    foll_entry* find(std::string_view name);
    const foll_entry* find(std::string_view name) const;
    // The first record, in list order, with this user id, or nullptr.
    foll_entry* find_id(UserId user_id);
    const foll_entry* find_id(UserId user_id) const;
    // The same for a walk through the list in about its own order (two downloads of one list,
    // say): the record at `near` is looked at first, and `near` moves past the record found,
    // so that such a walk reads the list in order instead of all over its index.
    const foll_entry* find_id(UserId user_id, std::size_t& near) const;
    void clear();
    // Room for `count` records, so that a download of a known total never grows the indexes
    // on the way.
    void reserve(std::size_t count);
    // Names are indexed from the start. A list read for its ids only (the saved list, which a
    // download looks up by id) can go without: index_names(false). Turned on again, the
    // index is built from the records, in list order. clear() turns it on.
    void index_names(bool on);
    bool names_indexed() const { return names_indexed_; }
    // How many records have no user id (lines of lists kept before ids were).
    std::size_t count_without_id() const { return without_id_; }

    void swap(foll_list& other) noexcept;

private:
    friend foll_entry& foll_create(foll_list&, std::string_view, UserId, std::string_view);

    // Appends a record with the texts as given (foll_create applies the field limits).
    // References to earlier records stay valid.
    foll_entry& append(std::string_view name, UserId user_id, std::string_view comment);
    // Appends a record to the chunks only: the indexes are the caller's.
    foll_entry& add_record(std::string_view name, UserId user_id, std::string_view comment);
    // A copy of `text` (at most 255 bytes) in the list's text store, behind its length byte.
    FollName store_name(std::string_view text);

    foll_entry& at(std::size_t i) { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }
    const foll_entry& at(std::size_t i) const {
        return chunks_[i >> kChunkBits][i & (kChunkSize - 1)];
    }

    // Open addressing with linear probing, at most three quarters full, no removal (a list
    // only grows or is cleared). A slot is 32 bits: the record's position + 1 in the low
    // pos_bits_ (0 marks a free slot), and in the bits above them as many bits of the key's
    // hash as are left, so that probing rarely reads a record. Four bytes a slot and a table
    // of a third more slots than records keep both tables of a million followers within 11 MB.
    // Names are looked up with A-Z folded to a-z and every other byte exact.
    using Slot = std::uint32_t;

    std::size_t find_name_slot(std::string_view name, std::uint64_t hash) const;
    // Puts the record at `pos` (position + 1) into the name table unless its name is there.
    void index_name(std::string_view name, std::uint32_t pos);
    std::size_t find_id_slot(UserId id) const;
    // The home slot of a key's hash, and the slot's bits that keep part of the hash.
    std::size_t home_slot(std::uint64_t hash) const;
    Slot hash_bits(std::uint64_t hash) const;
    Slot pos_mask() const;
    std::uint32_t position(Slot slot) const { return slot & pos_mask(); }
    // Grows both tables when one more record would fill them past three quarters.
    void grow_for(std::size_t count);
    void rebuild_indexes(std::size_t slots);

    std::vector<Chunk> chunks_;
    // The names' bytes, in blocks that never move (a record points into them).
    std::vector<std::unique_ptr<unsigned char[]>> text_blocks_;
    unsigned char* text_free_ = nullptr; // the free bytes of the newest block
    std::size_t text_left_ = 0;
    std::size_t text_block_bytes_ = 0; // the newest block's size
    std::size_t count_ = 0;
    std::size_t without_id_ = 0;
    bool ids_repeat_ = false; // some id is on more than one record
    bool names_indexed_ = true;
    ZeroedArray<Slot> by_name_;
    ZeroedArray<Slot> by_id_;
    unsigned pos_bits_ = 0; // of a slot, for the tables' size
};

inline void swap(foll_list& a, foll_list& b) noexcept {
    a.swap(b);
}

// Appends a follower at the tail. The name is cut to kFollNameMaxBytes and the comment to
// kFollCommentMaxBytes without splitting a UTF-8 character; each text ends at a NUL byte.
foll_entry& foll_create(foll_list& list, std::string_view name, UserId user_id,
                        std::string_view comment);

// The first follower, in list order, whose name equals `name` when the letters a-z and A-Z
// are compared as one case (every other byte must be equal); nullptr when there is none.
foll_entry* foll_find(foll_list& list, std::string_view name);
const foll_entry* foll_find(const foll_list& list, std::string_view name);

// The first follower, in list order, with this user id; nullptr when there is none.
foll_entry* foll_find_id(foll_list& list, UserId user_id);
const foll_entry* foll_find_id(const foll_list& list, UserId user_id);

// Empties the list.
void foll_clr(foll_list& list);

// Sets a follower's comment, cut to kFollCommentMaxBytes without splitting a UTF-8 character
// and ending at a NUL byte.
void foll_set_comment(foll_entry& entry, std::string_view comment);

} // namespace lc
