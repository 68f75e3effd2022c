// Files as the program uses them: opened "without sharing" (an exclusive advisory lock, so
// a second running copy cannot open the same file), and whole-file replacement that never
// leaves a half-written file behind.
#pragma once

#include "base/status.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lc {

class File {
public:
    enum class Mode {
        // Create, or empty an existing file (only once the lock is held): a file with content
        // gets a fresh empty file in its place, and its old content is let go in the
        // background (where that cannot be done, it is emptied in place).
        CreateEmpty,
        OpenOrCreate, // read and write; created empty when missing
        OpenExisting, // read and write; never created
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` unshared. A file that cannot be opened or locked gives a closed File:
    // reads then give nothing and writes go nowhere, as callers expect of such a file.
    static File open_unshared(const std::string& path, Mode mode);

    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Why the open failed: "another running copy of Lumacast holds it" when the lock was
    // taken, else the system's text for the error (e.g. "Permission denied"). Empty when open.
    const std::string& open_error() const { return open_error_; }

    // Reads up to `size` bytes; 0 at the end, on an error or for a closed file.
    std::size_t read(char* data, std::size_t size);
    // The file's size in bytes now; 0 for a closed file or when the system cannot say.
    std::size_t size() const;
    // Writes all of `data` at the current position; false when not all of it was written.
    bool write(std::string_view data);
    // Writes all of `parts`, one after the other, in few system calls (many small writes
    // cost more than their bytes); false when not all of them were written.
    bool write(std::span<const std::string_view> parts);
    bool seek_start();
    bool seek_end();
    void close();
    // Closes the file on a thread of its own; the lock is held until then. For a file that
    // was replaced or emptied: letting go of its old content frees its pages and blocks, and
    // may wait for pages still being written out, which no caller needs to wait for.
    void close_in_background();

    // Adds `data` at the end so that it is in the file whole or not at all, even when the
    // process is killed or the disk is full meanwhile (a write() to the end can be cut
    // short and leave part of it): the file is replaced by its content followed by `data`,
    // as replace_file_atomically does. This File then holds the new file, unshared like the
    // old one. Failed, with the reason, when the file stayed as it was.
    Status append_atomically(std::string_view data);

    // The whole file from its first byte, whatever the current position, into `content`.
    // Failed, with the reason, when it cannot be read.
    Status read_all(std::string& content);
    // The last `max_bytes` bytes of the file (all of it when shorter), as read_all.
    Status read_tail(std::size_t max_bytes, std::string& content);
    // Replaces the file's whole content as replace_file_atomically does and holds the new
    // file, unshared like the old one. Failed, with the reason, when it stayed.
    Status replace_atomically(std::string_view content);

private:
    int fd_ = -1;
    std::string path_;
    std::string open_error_;
};

// Replaces the file at `path` with `data`: written to a temporary file in the same folder,
// flushed to disk, then renamed over the old file. On failure the old file stays whole, the
// temporary file is removed, and the result is failed with the reason. When
// `path` is a symbolic link, its target is replaced (the temporary file goes beside the
// target), so the link the user made stays a link.
Status replace_file_atomically(const std::string& path, std::string_view data);
// The same with the content given block by block: `next_block` is called until it gives an
// empty block, so that a large content need not be held whole. What it throws removes the
// temporary file and passes on.
Status replace_file_atomically(const std::string& path,
                               const std::function<std::string_view()>& next_block);

// Writes `data` to what `path` names as it stands, without replacing it: for a device or a
// pipe (/dev/stdout), which a replacement would turn into a plain file.
Status write_through(const std::string& path, std::string_view data);

// The file a symbolic link at `path` finally points to (links of links followed, relative
// targets taken from the link's folder); `path` itself when it is no link.
std::string link_target(const std::string& path);

// The temporary file names of replace_file_atomically: `name` followed by a dot and six
// letters or digits.
bool is_temporary_of(std::string_view file_name, std::string_view name);

// The folder the program keeps its files in, with its trailing separator. Every path is
// checked against the 1023-byte limit of the program's path texts.
class DataDir {
public:
    explicit DataDir(std::string dir);
    const std::string& dir() const { return dir_; }

    // dir + name; throws std::length_error for a path over 1023 bytes.
    std::string file(std::string_view name) const;
    // dir + channel + suffix, the channel's letters lowered: logins are the same in any
    // letter case, so "VARDO" and "vardo" share their files. A file of that name in another
    // case that a run of an earlier version made is found and used, when there is no file
    // of the lower-case name. Throws std::invalid_argument for a channel name that is no
    // login name (it could leave the folder), std::length_error for a path over the limit.
    std::string channel_file(std::string_view channel, std::string_view suffix) const;

private:
    std::string dir_;
};

inline constexpr std::size_t kMaxPathBytes = 1023;

// One running copy per data folder: a lock on the folder's "lumacast.lock", held for as long
// as this object lives (and released by the system when the process ends, however it ends).
// The file holds the holder's process id, which a second copy names.
class DataDirLock {
public:
    DataDirLock() = default;
    ~DataDirLock();
    DataDirLock(DataDirLock&& other) noexcept;
    DataDirLock& operator=(DataDirLock&& other) noexcept;
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    // Takes the lock of `dir`. Not held, with the reason in `error`, when it cannot be
    // taken; `in_use` then tells whether another running copy (or another taker in this
    // process) holds it, and the reason names that copy's process id where it is known.
    static DataDirLock take(const DataDir& dir, bool& in_use, std::string& error);

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The message for a data folder that another running copy holds.
std::string data_dir_taken_text(const DataDir& dir, long holder);

// Removes the temporary files that replacements cut short by a kill left in `dir` beside
// the settings file, the follower files, the change logs and the lost followers' dates. Run only
// while the folder's lock is held: a running copy's replacement in progress must not lose its file.
// Returns how many were removed.
std::size_t remove_leftover_temporaries(const DataDir& dir);

} // namespace lc
