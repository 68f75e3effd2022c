#include "followers/change_log.h"

#include "base/text.h"
#include "followers/follower_file.h"

#include <clocale>
#include <locale.h>
#include <unordered_map>
#include <vector>

namespace lc {

namespace {

// The user's LC_TIME locale, made once; the "C" locale when the environment names none
// that is installed.
locale_t time_locale() {
    static const locale_t loc = [] {
        locale_t l = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        return l ? l : ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

// Appends the lines of one comparison to `out`.
class LogWriter {
public:
    LogWriter(std::string& out, const DateSource& date) : out_(out), date_(date) {}

    void lost(const foll_entry& e) {
        out_ += date_();
        out_ += ": Follower lost ";
        out_ += e.name;
        out_ += ',';
        append_decimal(out_, e.user_id);
        out_ += '\n';
    }
    void renamed(const foll_entry& before, const foll_entry& now) {
        out_ += date_();
        out_ += ": Follower ";
        out_ += before.name;
        out_ += " renamed to ";
        out_ += now.name;
        out_ += '\n';
    }
    void added(const foll_entry& e) {
        out_ += date_();
        out_ += ": New Follower ";
        out_ += e.name;
        out_ += ',';
        append_decimal(out_, e.user_id);
        out_ += '\n';
    }

private:
    std::string& out_;
    const DateSource& date_;
};

// A log line without its date: what follows the first ": ".
std::string_view undated(std::string_view line) {
    const auto colon = line.find(": ");
    return colon == std::string_view::npos ? line : line.substr(colon + 2);
}

// The lines of `text`, each with its line feed (a last line without one as it stands).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        const std::size_t len = lf == std::string_view::npos ? text.size() : lf + 1;
        out.push_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return out;
}

std::string_view without_lf(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
}

} // namespace

std::string lines_not_yet_logged(std::string_view log, std::string_view lines) {
    const std::vector<std::string_view> wanted = split_lines(lines);
    std::unordered_map<std::string_view, std::size_t> left; // of wanted, by undated text
    for (std::string_view line : wanted)
        ++left[undated(without_lf(line))];
    std::unordered_map<std::string_view, std::size_t> logged;
    const std::vector<std::string_view> tail = split_lines(log);
    for (auto it = tail.rbegin(); it != tail.rend() && it->back() == '\n'; ++it) {
        const auto found = left.find(undated(without_lf(*it)));
        if (found == left.end() || found->second == 0)
            break;
        --found->second;
        ++logged[found->first];
    }
    std::string out;
    out.reserve(lines.size());
    for (std::string_view line : wanted) {
        const auto found = logged.find(undated(without_lf(line)));
        if (found != logged.end() && found->second > 0) {
            --found->second;
            continue;
        }
        out += line;
    }
    return out;
}

std::string change_date_text(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[128];
    const std::size_t n = ::strftime_l(text, sizeof text, "%A %d.%m.%Y", &local, time_locale());
    return std::string(text, n);
}

DateSource current_date() {
    return [] {
        return change_date_text(std::time(nullptr));
    };
}

std::string changes_file_path(const DataDir& dir, std::string_view channel) {
    return dir.channel_file(channel, "changes.txt");
}

SyncResult compare_and_log(File& changes_file, const DataDir& dir, std::string_view channel,
                           const foll_list& saved, const foll_list& current, const DateSource& date,
                           const FollowerFileText* current_text) {
    changes_file.close();
    changes_file = File::open_unshared(changes_file_path(dir, channel), File::Mode::OpenOrCreate);

    std::string lines;
    if (!saved.empty() && !current.empty()) {
        LogWriter log(lines, date);
        // Both lists are downloads of one list, newest first: walked in order, each finds the
        // other's records in order too.
        std::size_t near = 0;
        for (const foll_entry& before : saved) {
            const foll_entry* now = current.find_id(before.user_id, near);
            if (!now)
                log.lost(before);
            else if (now->name != before.name)
                log.renamed(before, *now);
        }
        near = 0;
        for (const foll_entry& now : current) {
            if (!saved.find_id(now.user_id, near))
                log.added(now);
        }
    }

    SyncResult result;
    std::string before; // the log as it was, to put back when the list cannot be stored
    bool log_changed = false;
    if (!lines.empty()) {
        if (!changes_file.is_open()) {
            result.error = "cannot write " + changes_file.path() + ": " + changes_file.open_error();
            result.outcome = SyncOutcome::LogNotWritten;
            return result;
        }
        if (const Status read = changes_file.read_all(before); !read) {
            result.error = read.error();
            result.outcome = SyncOutcome::LogNotWritten;
            return result;
        }
        // All lines at once and whole: appended by write(), a kill or a full disk could
        // leave half a line that the next lines would run on from.
        const std::string fresh = lines_not_yet_logged(before, lines);
        if (!fresh.empty()) {
            if (const Status written = changes_file.replace_atomically(before + fresh); !written) {
                result.error = written.error();
                result.outcome = SyncOutcome::LogNotWritten;
                return result;
            }
            log_changed = true;
        }
    }
    changes_file.seek_end();

    const Status stored = foll_save(current, dir, channel, current_text);
    if (stored)
        return result;
    result.outcome = SyncOutcome::ListNotSaved;
    result.error = stored.error();
    // The next run compares with the old list again and finds these changes again; left in
    // the log they would stand there twice.
    if (log_changed)
        if (const Status restored = changes_file.replace_atomically(before); !restored)
            result.error += "; and the change log keeps this run's lines: " + restored.error();
    changes_file.seek_end();
    return result;
}

} // namespace lc
