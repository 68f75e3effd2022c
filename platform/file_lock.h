// A lock every process of the user can take on one file, held as long as the object lives:
// for work that must be done by one running copy at a time (renewing a shared sign-in).
#pragma once

#include <chrono>
#include <string>

namespace lc {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits up to `limit` for the lock on `path`, which is made (owner-only, with its folder)
    // when missing. Not held when the file cannot be opened or the wait ran out; error() says
    // why. Two objects of one process exclude each other as two processes do.
    static FileLock take(const std::string& path, std::chrono::milliseconds limit);

    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

} // namespace lc
