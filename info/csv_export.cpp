#include "info/csv_export.h"

#include "base/time_text.h"
#include "info/change_lines.h"
#include "info/insight/churn.h"
#include "platform/file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace lc {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string_view change_name(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Lost:
        return "lost";
    case ChangeKind::Renamed:
        return "renamed";
    case ChangeKind::New:
        return "new";
    case ChangeKind::Other:
        break;
    }
    return "other";
}

} // namespace

void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string followers_csv(const foll_list& list, const AccountDates& accounts) {
    // New columns go last, so the columns that scripts already read keep their places.
    std::string out = "login,id,followed_at,comment,account_created_at";
    out += kLineEnd;
    for (const foll_entry& e : list) {
        append_csv_field(out, e.name);
        out += ',';
        out += std::to_string(e.user_id);
        out += ',';
        if (e.followed_at > 0)
            append_rfc3339_utc(out, e.followed_at);
        out += ',';
        append_csv_field(out, e.comment);
        out += ',';
        if (const std::int64_t created = accounts.get(e.user_id); created > 0)
            append_rfc3339_utc(out, created);
        out += kLineEnd;
    }
    return out;
}

std::string changes_csv(std::string_view log, std::span<const LostRecord> lost) {
    // The day as ISO 8601 and the follow date go last, so the columns that scripts already
    // read keep their places.
    std::string out = "date,change,login,id,new_login,line,iso_date,followed_at";
    out += kLineEnd;
    const std::vector<ChangeLine> lines = parse_change_log(log);
    std::vector<std::int64_t> followed_at(lines.size(), 0);
    if (!lost.empty())
        for (const LostFollower& f : lost_followers(log, lost))
            if (f.line < lines.size())
                followed_at[f.line] = f.followed_at;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const ChangeLine& line = lines[n];
        append_csv_field(out, line.date);
        out += ',';
        out += change_name(line.kind);
        out += ',';
        append_csv_field(out, line.name);
        out += ',';
        append_csv_field(out, line.id);
        out += ',';
        append_csv_field(out, line.new_name);
        out += ',';
        append_csv_field(out, line.text);
        out += ',';
        out += iso_date(line.date);
        out += ',';
        if (followed_at[n] > 0)
            append_rfc3339_utc(out, followed_at[n]);
        out += kLineEnd;
    }
    return out;
}

ExportResult write_export_file(const std::string& path, std::string_view content) {
    ExportResult result;
    if (path.empty()) {
        result.error = "no file name given for the export";
        return result;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or a pipe (/dev/stdout) gets the text; replacing it would put a plain
        // file in its place, as root even in /dev.
        if (const Status written = write_through(path, content); !written) {
            result.error = "export not written: " + written.error();
            return result;
        }
        result.ok = true;
        return result;
    }
    // Without any write permission bit (which holds for root too) a file is kept as it is,
    // as the settings file is.
    if (exists && S_ISREG(st.st_mode) &&
        ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) {
        result.error = "export not written: " + path + " is read-only";
        return result;
    }
    if (const Status written = replace_file_atomically(path, content); !written) {
        result.error = "export not written: " + written.error(); // names the file
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace lc
