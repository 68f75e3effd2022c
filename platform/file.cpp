/*
 * Opens, locks, reads, writes and replaces files through POSIX calls, and guards the data folder
 * against a second running copy. A File owns one descriptor and the flock on it; an fd_ of -1
 * marks it closed. Whole-file changes are written to a temporary file beside the target and take
 * its name by rename, so a File that replaces its own content must open the path anew to hold the
 * new file. DataDir builds the paths, DataDirLock holds a lock for the whole folder, and the
 * clean-up of leftover temporaries relies on the name pattern given to mkstemp here.
 */
#include "platform/file.h"

#include "base/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lc {

File::~File() {
    close();
}

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), open_error_(std::move(other.open_error_)) {
    // Leaves the source closed; otherwise both destructors would close the same number, which
    // might by then belong to another open file.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        open_error_ = std::move(other.open_error_);
        other.fd_ = -1;
    }
    return *this;
}

namespace {

// Puts a fresh, empty, locked file in the place of `path`, whose open file `old` has content,
// and returns it; -1 where that cannot be done (a folder that cannot be written, say).
int replace_with_empty(const std::string& path, int old) {
    struct stat st {};
    // An already empty file has nothing to free, and a device or pipe must not be swapped for a
    // plain file; the caller's ftruncate deals with both.
    if (::fstat(old, &st) != 0 || st.st_size == 0 || !S_ISREG(st.st_mode))
        return -1;
    const std::string target = link_target(path);
    std::string tmp = target + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return -1;
    ::fchmod(fd, st.st_mode & 07777);
    // The lock comes before the rename, so the new file is never reachable under `path` unlocked,
    // when another copy could take it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return -1;
    }
    return fd;
}

// The descriptor is captured by value and the thread detached, so nobody has to join it or keep
// the File alive. A lock on the descriptor lasts until the thread has closed it.
void close_on_own_thread(int fd) {
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd); // no thread to be had: here, then
    }
}

} // namespace

File File::open_unshared(const std::string& path, Mode mode) {
    File f;
    f.path_ = path;
    int flags = O_RDWR | O_CLOEXEC;
    if (mode != Mode::OpenExisting)
        flags |= O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        f.open_error_ = std::strerror(errno);
        return f;
    }
    // Never truncate before the lock is ours: the file may belong to another running copy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        f.open_error_ = errno == EWOULDBLOCK ? "another running copy of Lumacast holds it"
                                             : std::strerror(errno);
        ::close(fd);
        return f;
    }
    if (mode == Mode::CreateEmpty) {
        // Emptying a large file in place frees its pages and blocks here and now, and waits
        // for those still being written out (the trace files of the run before).
        if (const int fresh = replace_with_empty(path, fd); fresh >= 0) {
            // The old file has lost its name but still holds its own lock and blocks; the new
            // file's lock is already ours, so the order of closing no longer matters.
            close_on_own_thread(fd);
            f.fd_ = fresh;
            return f;
        }
        if (::ftruncate(fd, 0) != 0) {
            f.open_error_ = std::strerror(errno);
            ::close(fd);
            return f;
        }
    }
    f.fd_ = fd;
    return f;
}

// Makes one successful system call at most, so fewer than `size` bytes can come back before the
// end of the file; only a call interrupted by a signal is repeated.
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

std::size_t File::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<std::size_t>(st.st_size);
}

// The system may take only a part of the data, so the loop drops what was written and offers the
// rest. On failure the bytes already taken stay in the file.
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

bool File::write(std::span<const std::string_view> parts) {
    if (fd_ < 0)
        return false;
    // Bounds the array on the stack; further parts go out in later rounds of the loop.
    constexpr std::size_t kMostAtOnce = 64;
    std::array<iovec, kMostAtOnce> iov{};
    std::size_t next = 0; // the first part not written whole
    std::size_t done = 0; // its bytes written
    while (next < parts.size()) {
        std::size_t count = 0;
        for (std::size_t i = next; i < parts.size() && count < kMostAtOnce; ++i, ++count) {
            // Only the first part of a round can be partly written already, so only it is cut by
            // `done`.
            const std::string_view part = i == next ? parts[i].substr(done) : parts[i];
            iov[count] = {const_cast<char*>(part.data()), part.size()};
        }
        const ssize_t n = ::writev(fd_, iov.data(), static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        // Moves past each part the call finished. With parts of 3, 2 and 3 bytes and 4 written,
        // the first is passed, left becomes 1, and `done` ends as 1 in the second, whose last byte
        // opens the next round. Comparing with >= also steps over empty parts, which would
        // otherwise keep the loop from ending.
        while (next < parts.size() && left >= parts[next].size() - done) {
            left -= parts[next].size() - done;
            done = 0;
            ++next;
        }
        done += left;
    }
    return true;
}

bool File::seek_start() {
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool File::seek_end() {
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_END) >= 0;
}

Status File::read_all(std::string& content) {
    // The largest size_t is a limit no file size exceeds, so read_tail starts at byte 0.
    return read_tail(static_cast<std::size_t>(-1), content);
}

// Takes the size once and reads exactly that range, so bytes added meanwhile are left out. It uses
// pread, which leaves the position for read() and write() untouched. On failure `content` is
// empty, never partly filled.
Status File::read_tail(std::size_t max_bytes, std::string& content) {
    content.clear();
    if (fd_ < 0)
        return Status::failed("cannot read " + path_ + ": it is not open");
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Status::failed("cannot read " + path_ + ": " + std::strerror(errno));
    const auto size = static_cast<std::size_t>(st.st_size);
    // For a file of 1000 bytes and a limit of 300, reading starts at 700; a file within the limit
    // is read from 0, and the test keeps the subtraction from wrapping.
    const std::size_t start = size > max_bytes ? size - max_bytes : 0;
    content.resize(size - start);
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t n = ::pread(fd_, content.data() + filled, content.size() - filled,
                                  static_cast<off_t>(start + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why =
                n < 0 ? std::strerror(errno) : "it became shorter while it was read";
            content.clear();
            return Status::failed("cannot read " + path_ + ": " + why);
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

// Success speaks of the content on disk; is_open() tells whether the new file is held as well. The
// position of the new file is its start, so a plain write() meant to append needs seek_end()
// first.
Status File::replace_atomically(std::string_view content) {
    if (fd_ < 0)
        return Status::failed("cannot write " + path_ + ": it is not open");
    if (Status replaced = replace_file_atomically(path_, content); !replaced)
        return replaced;
    // The old file is let go only once the new one is held. Should another running copy
    // take the new file first, this File ends up closed, as if it could not be opened.
    File renewed = open_unshared(path_, Mode::OpenExisting);
    // After the swap `renewed` owns the old descriptor, and this File the new one.
    std::swap(*this, renewed);
    renewed.close_in_background(); // the replaced file, whose blocks are freed on closing
    return {};
}

// Reads and rewrites the whole file for each call, so the cost grows with the file's size and not
// with that of `data`.
Status File::append_atomically(std::string_view data) {
    std::string content;
    if (Status read = read_all(content); !read)
        return read;
    content.append(data);
    return replace_atomically(content);
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_); // also releases the lock
        fd_ = -1;
    }
}

void File::close_in_background() {
    if (fd_ >= 0) {
        close_on_own_thread(fd_);
        fd_ = -1;
    }
}

// Opens without O_CREAT or O_TRUNC: a missing path is an error, and a plain file longer than
// `data` keeps its tail.
Status write_through(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Status::failed("cannot open " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The text is taken before close(), which may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            return Status::failed("cannot write " + path + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR)
        return Status::failed("cannot write " + path + ": " + std::strerror(errno));
    return {};
}

std::string link_target(const std::string& path) {
    std::string current = path;
    // The system's own bound on links of links; a loop ends there too.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A path that does not exist ends the walk too, so a link to a missing file gives the
        // place where that file would be created.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // Some file systems report a link size of 0, hence at least 257 bytes. A result that fills
        // all the room offered to readlink may have been cut short, and the link is then treated
        // as the end of the walk.
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 2);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size() - 1)
            return current;
        std::string next(target.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: "a/b" pointing to "c" gives "a/c".
        if (next.front() != '/') {
            const auto slash = current.rfind('/');
            next =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
        }
        current = std::move(next);
    }
    return current;
}

// The 7 is the dot and the six characters mkstemp fills in: "log.css.aB3xZ9" is a temporary of
// "log.css".
bool is_temporary_of(std::string_view file_name, std::string_view name) {
    if (file_name.size() != name.size() + 7 || file_name.substr(0, name.size()) != name ||
        file_name[name.size()] != '.')
        return false;
    for (char c : file_name.substr(name.size() + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

Status replace_file_atomically(const std::string& path, std::string_view data) {
    bool given = false;
    // Hands out `data` once and then the empty block that ends the writing. Empty `data` ends it
    // at the first call and leaves an empty file.
    return replace_file_atomically(path, [&given, data]() -> std::string_view {
        if (given)
            return {};
        given = true;
        return data;
    });
}

// Each block is written straight from the view, which must therefore stay valid until `next_block`
// is called again.
Status replace_file_atomically(const std::string& link_or_path,
                               const std::function<std::string_view()>& next_block) {
    // A rename over a symbolic link would put a plain file in its place; the user linked the
    // file to keep it elsewhere, so the target is what gets replaced.
    const std::string path = link_target(link_or_path);
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return Status::failed("cannot create a temporary file beside " + path + ": " +
                              std::strerror(errno));
    // Keep the permissions an existing file had; new files get the usual 0644.
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);

    int err = 0; // the errno of the first step that failed
    try {
        off_t written = 0;
        for (std::string_view rest = next_block(); err == 0 && !rest.empty(); rest = next_block()) {
            [[maybe_unused]] const off_t block_start = written;
            while (err == 0 && !rest.empty()) {
                const ssize_t n = ::write(fd, rest.data(), rest.size());
                if (n < 0 && errno == EINTR)
                    continue;
                // A write that takes nothing counts as a full disk, so the loop cannot spin
                // without progress.
                if (n <= 0)
                    err = n < 0 ? errno : ENOSPC;
                else {
                    rest.remove_prefix(static_cast<std::size_t>(n));
                    written += n;
                }
            }
#if defined(SYNC_FILE_RANGE_WRITE)
            // The block goes to the disk while the next one is made, so the fsync below
            // waits for the last block only. A hint: the fsync is what makes it durable.
            if (err == 0)
                (void)::sync_file_range(fd, block_start, written - block_start,
                                        SYNC_FILE_RANGE_WRITE);
#endif
        }
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the name on a file
    // whose content never arrived.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return Status::failed("cannot write " + path + ": " + std::strerror(err));
    }
    return {};
}

DataDir::DataDir(std::string dir) : dir_(std::move(dir)) {
    // An empty folder stays empty and means the current one; a separator added to it would name
    // the root.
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
    // Only the channel is lowered; the suffix is used as given.
    std::string name = ascii_fold(channel);
    name += suffix;
    const std::string lower = file(name);
    // lstat, not stat: a link of that name counts as present even when its target is missing.
    struct stat st {};
    if (::lstat(lower.c_str(), &st) == 0)
        return lower;
    // Earlier versions named the files as the channel was typed. Of several such files the
    // first in byte order is taken, so every run picks the same one.
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir_.empty() ? "." : dir_.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (equals_ascii_nocase(e->d_name, name))
                found.emplace_back(e->d_name);
        ::closedir(d);
    }
    if (found.empty())
        return lower;
    return file(*std::min_element(found.begin(), found.end()));
}

DataDirLock::~DataDirLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// `error` is written only on failure, while `in_use` is set either way.
DataDirLock DataDirLock::take(const DataDir& dir, bool& in_use, std::string& error) {
    in_use = false;
    long holder = 0;
    DataDirLock lock;
    const std::string path = dir.file("lumacast.lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return lock;
    }
    // An open-file-description lock: it ends with this descriptor (or the process), and
    // a second taker conflicts even inside the same process, as a second copy would.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        const int err = errno;
        if (err == EACCES || err == EAGAIN) {
            // The holder wrote its process id once it had the lock.
            char text[32] = {};
            // One byte is kept back so that the text always ends in a zero for strtol. An empty
            // file leaves the holder at 0, and the message then names no process.
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            if (n > 0)
                holder = std::strtol(text, nullptr, 10);
            if (holder < 0)
                holder = 0;
            in_use = true;
            error = data_dir_taken_text(dir, holder);
        } else {
            error = "cannot lock " + path + ": " + std::strerror(err);
        }
        ::close(fd);
        return lock;
    }
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    // The id is only information for a second copy: if writing it fails, the lock is held all the
    // same.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    lock.fd_ = fd;
    return lock;
}

std::string data_dir_taken_text(const DataDir& dir, long holder) {
    return "another running copy of Lumacast" +
           (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
           " uses the data folder " + dir.dir() +
           "; end it first, or give this copy another "
           "folder with --data-dir";
}

std::size_t remove_leftover_temporaries(const DataDir& dir) {
    static constexpr std::string_view kSuffixes[] = {"follower.txt", "changes.txt", "lost.txt"};
    static constexpr std::string_view kOwnFiles[] = {"Lumacast.INI", "log.css", "Names.txt"};
    std::vector<std::string> doomed;
    if (DIR* d = ::opendir(dir.dir().empty() ? "." : dir.dir().c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            // Also keeps the subtraction below from wrapping.
            if (name.size() <= 7)
                continue;
            const std::string_view base = name.substr(0, name.size() - 7);
            bool ours = false;
            for (std::string_view own : kOwnFiles)
                ours = ours || is_temporary_of(name, own);
            // For "vardofollower.txt.aB3xZ9" the base is "vardofollower.txt"; what precedes the
            // suffix, "vardo", must be a login name, so other files that happen to end alike are
            // left alone.
            for (std::string_view suffix : kSuffixes)
                ours = ours || (base.size() >= suffix.size() &&
                                base.substr(base.size() - suffix.size()) == suffix &&
                                is_login_name(base.substr(0, base.size() - suffix.size())) &&
                                is_temporary_of(name, base));
            if (ours)
                doomed.emplace_back(name);
        }
        ::closedir(d);
    }
    std::size_t removed = 0;
    // Deleting waits until the listing is closed, so the folder does not change while it is being
    // read.
    for (const std::string& name : doomed) {
        const std::string path = dir.dir() + name;
        struct stat st {};
        // Only plain files: a replacement never leaves anything else.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace lc
