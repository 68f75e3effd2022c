/*
 * Turns a sign-in into "key=value" text and back, and keeps it in memory or in one file. Saving
 * writes the whole text to a temporary file and renames it over the old one; loading opens the
 * file, checks its type, owner and mode on the open descriptor, reads a bounded amount and parses
 * it. The writer and the parser agree only through the key names, so a field added to one needs
 * its line in the other.
 */
#include "auth/token_store.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lc::auth {

StoreRead MemoryTokenStore::load() {
    // The status starts as Empty, so with nothing kept the fresh value is already the answer.
    StoreRead r;
    if (kept_) {
        r.status = StoreRead::Status::Found;
        r.sign_in = *kept_;
    }
    return r;
}

Status MemoryTokenStore::save(const StoredSignIn& sign_in) {
    // Counted before the failure check, so failed saves count too. A failed save leaves the
    // sign-in kept earlier untouched.
    ++saves;
    if (!fail_saves.empty())
        return Status::failed(fail_saves);
    kept_ = sign_in;
    return {};
}

Status MemoryTokenStore::clear() {
    kept_.reset();
    return {};
}

// Values are written without escaping, so no field may hold a line break: the rest of it would be
// read back as a line of its own.
std::string format_sign_in(const StoredSignIn& s) {
    std::string text = "# Lumacast sign-in. Secret: keep this file private (mode 0600).\n";
    const auto line = [&text](std::string_view key, std::string_view value) {
        text += std::string(key) + '=' + std::string(value) + '\n';
    };
    line("client_id", s.client_id);
    line("access_token", s.access_token);
    line("refresh_token", s.refresh_token);
    line("expires_at", std::to_string(s.expires_at));
    line("login", s.login);
    line("user_id", s.user_id);
    line("scopes", join_scopes(s.scopes));
    line("refresh_in_flight", s.refresh_in_flight ? "1" : "0");
    return text;
}

// All or nothing: one bad value under a known key discards the whole text. Absent keys keep their
// defaults, a repeated key takes its last value, and an empty text gives an empty sign-in, not
// nullopt.
std::optional<StoredSignIn> parse_sign_in(std::string_view text) {
    if (text.size() > kMaxSignInText)
        return std::nullopt;
    StoredSignIn s;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line feed; `start` then moves past the end of the text and
        // the loop stops.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Split at the first '=' only, so a value may contain more of them: "login=a=b" has the
        // value "a=b", which then goes to its check.
        const std::size_t eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        // An empty value is an unset field; anything else must pass its check.
        const auto take = [&](std::string& field, bool ok) {
            if (!value.empty() && !ok)
                return false;
            field = value;
            return true;
        };
        bool ok = true;
        if (key == "client_id")
            ok = take(s.client_id, token_text_ok(value));
        else if (key == "access_token")
            ok = take(s.access_token, token_text_ok(value));
        else if (key == "refresh_token")
            ok = take(s.refresh_token, token_text_ok(value));
        else if (key == "login")
            ok = take(s.login, login_text_ok(value));
        else if (key == "user_id")
            ok = take(s.user_id, user_id_text_ok(value));
        else if (key == "scopes") {
            s.scopes = split_scopes(value);
            ok = s.scopes.size() <= kMaxScopes;
            for (const std::string& scope : s.scopes)
                ok = ok && token_text_ok(scope);
        } else if (key == "expires_at") {
            // The number must fill the whole value: "12x" stops at the x and is refused, as are a
            // leading blank or plus and a number too large for 64 bits. Unlike the text fields, an
            // empty value is refused here.
            const auto [p, ec] =
                std::from_chars(value.data(), value.data() + value.size(), s.expires_at);
            ok = ec == std::errc() && p == value.data() + value.size() && s.expires_at >= 0;
        } else if (key == "refresh_in_flight") {
            ok = value == "0" || value == "1";
            s.refresh_in_flight = value == "1";
        }
        if (!ok)
            return std::nullopt;
    }
    return s;
}

FileTokenStore::FileTokenStore(std::string data_dir)
    : path_(std::move(data_dir) + kCredentialsFileName) {}

StoreRead FileTokenStore::load() {
    StoreRead r;
    // Works on the `r` of the enclosing function, so whatever was put into `r.exposed` before the
    // call goes out with the refusal.
    const auto refuse = [&](std::string why) {
        r.status = StoreRead::Status::Refused;
        r.reason = "the sign-in in " + path_ + " is not used: " + std::move(why);
        return r;
    };
    // O_NOFOLLOW: a link put in its place could lead the secret's reader elsewhere.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // Because of O_NONBLOCK, opening a FIFO that has no writer returns at once instead of hanging;
    // the file type check below then refuses it.
    if (fd < 0) {
        if (errno == ENOENT)
            return r;
        return refuse(errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    }
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("it is not a plain file");
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return refuse("it belongs to another user");
    }
    // Wrong permissions do not end the load here: the file is still read, so that its tokens can
    // be handed over in `exposed`.
    std::string exposed_why;
    // The mask covers the group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        exposed_why = std::string("others may read or change it (mode ") + mode +
                      "); run chmod 600 on it if nobody else could have read it, or sign in again";
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // One read past the limit is enough, since parse_sign_in refuses a text that long. At most
        // 20480 bytes are held: 16384 and one more buffer.
        if (text.size() > kMaxSignInText)
            break;
    }
    ::close(fd);
    const auto parsed = parse_sign_in(text);
    if (!exposed_why.empty()) {
        if (parsed)
            r.exposed = *parsed;
        return refuse(std::move(exposed_why));
    }
    if (!parsed)
        return refuse("it cannot be read (sign in again to replace it)");
    r.sign_in = *parsed;
    // A client id without tokens still counts as Found, so that it need not be asked for again.
    r.status = parsed->signed_in() || !parsed->client_id.empty() ? StoreRead::Status::Found
                                                                 : StoreRead::Status::Empty;
    return r;
}

Status FileTokenStore::save(const StoredSignIn& sign_in) {
    const std::string text = format_sign_in(sign_in);
    // In the same folder as the target, because a rename cannot cross file systems. It replaces
    // the old file in one step, so a reader sees the old sign-in or the new one, not half of
    // either.
    const std::string tmp = path_ + ".tmp";
    ::unlink(tmp.c_str()); // a leftover of a crash; O_EXCL below refuses anything in its way
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return Status::failed("cannot write " + tmp + ": " + std::strerror(errno));
    // The umask may only take bits away; this makes sure of owner-only either way.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        // A write may take only part of the text; `done` marks where the next one goes on.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // Saved now because the close below may change errno.
    const int error = ok ? 0 : errno;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs, and frees the descriptor, after an
    // earlier failure too.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        const std::string why = std::strerror(error ? error : errno);
        ::unlink(tmp.c_str());
        return Status::failed("cannot write " + path_ + ": " + why);
    }
    return {};
}

Status FileTokenStore::clear() {
    // A file that is already gone counts as cleared.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return Status::failed("cannot remove " + path_ + ": " + std::strerror(errno));
    return {};
}

} // namespace lc::auth
