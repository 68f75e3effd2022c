// Files as the program uses them: opened "without sharing" (an exclusive advisory lock, so
// a second running copy cannot open the same file), and whole-file replacement that never
// leaves a half-written file behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lc {

class File {
public:
    enum class Mode {
        CreateEmpty,  // create, or empty an existing file (only once the lock is held)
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

    // Reads up to `size` bytes; 0 at the end, on an error or for a closed file.
    std::size_t read(char* data, std::size_t size);
    // Writes all of `data` at the current position; false when not all of it was written.
    bool write(std::string_view data);
    bool seek_start();
    bool seek_end();
    void close();

    // Adds `data` at the end so that it is in the file whole or not at all, even when the
    // process is killed or the disk is full meanwhile (a write() to the end can be cut
    // short and leave part of it): the file is replaced by its content followed by `data`,
    // as replace_file_atomically does. This File then holds the new file, unshared like the
    // old one. False with the reason in `error` when the file stayed as it was.
    bool append_atomically(std::string_view data, std::string& error);

private:
    int fd_ = -1;
    std::string path_;
};

// Replaces the file at `path` with `data`: written to a temporary file in the same folder,
// flushed to disk, then renamed over the old file. On failure the old file stays whole, the
// temporary file is removed, and the result is false with the reason in `error`.
bool replace_file_atomically(const std::string& path, std::string_view data, std::string& error);

// The folder the program keeps its files in, with its trailing separator. Every path is
// checked against the 1023-byte limit of the program's path texts.
class DataDir {
public:
    explicit DataDir(std::string dir);
    const std::string& dir() const { return dir_; }

    // dir + name; throws std::length_error for a path over 1023 bytes.
    std::string file(std::string_view name) const;
    // dir + channel + suffix. Throws std::invalid_argument for a channel name that is no
    // login name (it could leave the folder), std::length_error for a path over the limit.
    std::string channel_file(std::string_view channel, std::string_view suffix) const;

private:
    std::string dir_;
};

inline constexpr std::size_t kMaxPathBytes = 1023;

} // namespace lc
