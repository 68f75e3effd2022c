// The follower list: one record per follower of a channel, kept in the order in which the
// records were appended, with an index by name and by user id for constant-time lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lc {

// A user id of the service: decimal digits in 64 bits (they passed 2^31 in use).
using UserId = std::int64_t;

inline constexpr std::size_t kFollNameMaxBytes = 255;
inline constexpr std::size_t kFollCommentMaxBytes = 127;

// One follower. The name is fixed once the record is in a list (the list indexes it); the
// comment is the user's own note and may be changed in place, within kFollCommentMaxBytes
// (foll_set_comment keeps that limit).
struct foll_entry {
    UserId user_id = 0;
    const std::string name;
    std::string comment;
    // When the follow began, in seconds since 1970 (UTC); 0 where the service did not say.
    std::int64_t followed_at = 0;
};

class foll_list {
public:
    using iterator = std::deque<foll_entry>::iterator;
    using const_iterator = std::deque<foll_entry>::const_iterator;

    foll_list() = default;
    foll_list(const foll_list& other);
    foll_list& operator=(const foll_list& other);
    foll_list(foll_list&& other) noexcept;
    foll_list& operator=(foll_list&& other) noexcept;
    ~foll_list() = default;

    std::size_t count() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // The first record, in list order, with this name (a-z/A-Z as one case), or nullptr.
    foll_entry* find(std::string_view name);
    const foll_entry* find(std::string_view name) const;
    // The first record, in list order, with this user id, or nullptr.
    foll_entry* find_id(UserId user_id);
    const foll_entry* find_id(UserId user_id) const;
    void clear();
    // Room in the indexes for `count` records, so that a download of a known total never
    // rehashes them on the way.
    void reserve(std::size_t count);

    void swap(foll_list& other) noexcept;

private:
    friend foll_entry& foll_create(foll_list&, std::string_view, UserId, std::string_view);

    // Appends a record with the texts as given (foll_create applies the field limits).
    // References to earlier records stay valid.
    foll_entry& append(std::string name, UserId user_id, std::string comment);

    // Names are looked up with the letters A-Z folded to a-z and every other byte exact. A key
    // carries the hash of its folded name, so rehashing and probing never reread a name.
    struct NameKey {
        explicit NameKey(std::string_view n);
        std::string_view name;
        std::size_t hash;
    };
    struct NameHash {
        std::size_t operator()(const NameKey& k) const noexcept { return k.hash; }
    };
    struct NameEqual {
        bool operator()(const NameKey& a, const NameKey& b) const noexcept;
    };

    void index_last();

    std::deque<foll_entry> entries_;
    // Keys view the names held by entries_; each maps to the first record that has it.
    std::unordered_map<NameKey, foll_entry*, NameHash, NameEqual> by_name_;
    std::unordered_map<UserId, foll_entry*> by_id_;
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
