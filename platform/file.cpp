#include "platform/file.h"

#include "base/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lc {

File::~File() {
    close();
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File File::open_unshared(const std::string& path, Mode mode) {
    File f;
    f.path_ = path;
    int flags = O_RDWR | O_CLOEXEC;
    if (mode != Mode::OpenExisting)
        flags |= O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return f;
    // Never truncate before the lock is ours: the file may belong to another running copy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        (mode == Mode::CreateEmpty && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return f;
    }
    f.fd_ = fd;
    return f;
}

std::size_t File::read(char* data, std::size_t size) {
    if (fd_ < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

bool File::write(std::string_view data) {
    if (fd_ < 0)
        return false;
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool File::seek_start() {
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool File::seek_end() {
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_END) >= 0;
}

bool File::append_atomically(std::string_view data, std::string& error) {
    if (fd_ < 0) {
        error = "cannot write " + path_ + ": it is not open";
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error = "cannot read " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t n = ::pread(fd_, content.data() + filled, content.size() - filled,
                                  static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot read " + path_ + ": " +
                    (n < 0 ? std::strerror(errno) : "it became shorter while it was read");
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    content.append(data);
    if (!replace_file_atomically(path_, content, error))
        return false;
    // The old file is let go only once the new one is held. Should another running copy
    // take the new file first, this File ends up closed, as if it could not be opened.
    File renewed = open_unshared(path_, Mode::OpenExisting);
    *this = std::move(renewed);
    return true;
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_); // also releases the lock
        fd_ = -1;
    }
}

bool replace_file_atomically(const std::string& path, std::string_view data, std::string& error) {
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    // Keep the permissions an existing file had; new files get the usual 0644.
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);

    int err = 0; // the errno of the first step that failed
    std::string_view rest = data;
    while (err == 0 && !rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            err = n < 0 ? errno : ENOSPC;
        else
            rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        error = "cannot write " + path + ": " + std::strerror(err);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

DataDir::DataDir(std::string dir) : dir_(std::move(dir)) {
    if (!dir_.empty() && dir_.back() != '/')
        dir_ += '/';
}

std::string DataDir::file(std::string_view name) const {
    std::string path = dir_;
    path += name;
    if (path.size() > kMaxPathBytes)
        throw std::length_error("The path " + path + " is longer than " +
                                std::to_string(kMaxPathBytes) + " bytes.");
    return path;
}

std::string DataDir::channel_file(std::string_view channel, std::string_view suffix) const {
    if (!is_login_name(channel))
        throw std::invalid_argument("\"" + std::string(channel) +
                                    "\" is no channel name: a channel name may hold only "
                                    "letters, digits and underscores.");
    std::string name(channel);
    name += suffix;
    return file(name);
}

} // namespace lc
