#include "followers/change_log.h"

#include "followers/follower_file.h"

#include <charconv>
#include <clocale>
#include <locale.h>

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

void append_number(std::string& out, UserId value) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec; // any 64-bit value fits
    out.append(digits, end);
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
        append_number(out_, e.user_id);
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
        append_number(out_, e.user_id);
        out_ += '\n';
    }

private:
    std::string& out_;
    const DateSource& date_;
};

} // namespace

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

bool compare_and_log(File& changes_file, const DataDir& dir, std::string_view channel,
                     const foll_list& saved, const foll_list& current, const DateSource& date,
                     std::string* error) {
    changes_file.close();
    changes_file = File::open_unshared(changes_file_path(dir, channel), File::Mode::OpenOrCreate);

    if (!saved.empty() && !current.empty()) {
        std::string lines;
        LogWriter log(lines, date);
        for (const foll_entry& before : saved) {
            const foll_entry* now = foll_find_id(current, before.user_id);
            if (!now)
                log.lost(before);
            else if (now->name != before.name)
                log.renamed(before, *now);
        }
        for (const foll_entry& now : current) {
            if (!foll_find_id(saved, now.user_id))
                log.added(now);
        }
        // All lines at once and whole: appended by write(), a kill or a full disk could
        // leave half a line that the next lines would run on from. A failure is not
        // reported: the log is a record, the follower file is what matters.
        std::string ignored;
        if (!lines.empty())
            changes_file.append_atomically(lines, ignored);
    }
    changes_file.seek_end();
    return foll_save(current, dir, channel, error);
}

} // namespace lc
