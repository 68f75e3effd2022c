#include "info/change_notice.h"

#include "base/text.h"
#include "info/change_lines.h"

namespace lc {

namespace {

// Logins are short; a longer name comes from a hand-edited log and must not fill the screen.
constexpr std::size_t kMaxNameBytes = 40;

// A name as the notice shows it: cut to its size, control characters (a hand edit's tab or
// escape) shown as '?', so one line stays one line.
std::string shown_name(std::string_view name) {
    std::string out(cut_utf8(name, kMaxNameBytes));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
            c = '?';
    if (out.size() < name.size())
        out += "\xe2\x80\xa6"; // ellipsis
    return out;
}

std::string entry(const ChangeLine& line) {
    switch (line.kind) {
    case ChangeKind::New:
    case ChangeKind::Lost:
        return std::string(change_symbol(line.kind)) + shown_name(line.name);
    case ChangeKind::Renamed:
        return shown_name(line.name) + " " + std::string(change_symbol(line.kind)) +
               shown_name(line.new_name);
    case ChangeKind::Other:
        break;
    }
    return {};
}

void add_count(std::string& summary, std::size_t count, const char* what) {
    if (count == 0)
        return;
    if (!summary.empty())
        summary += ", ";
    summary += std::to_string(count) + " " + what;
}

} // namespace

ChangeNotice change_notice(std::string_view lines, std::size_t max_names) {
    ChangeNotice notice;
    std::size_t listed = 0;
    std::size_t changes = 0;
    for (const ChangeLine& line : parse_change_log(lines)) {
        switch (line.kind) {
        case ChangeKind::New:
            ++notice.added;
            break;
        case ChangeKind::Lost:
            ++notice.lost;
            break;
        case ChangeKind::Renamed:
            ++notice.renamed;
            break;
        case ChangeKind::Other:
            continue;
        }
        ++changes;
        if (listed < max_names) {
            if (listed > 0)
                notice.body += '\n';
            notice.body += entry(line);
            ++listed;
        }
    }
    add_count(notice.summary, notice.added, "new");
    add_count(notice.summary, notice.lost, "lost");
    add_count(notice.summary, notice.renamed, "renamed");
    if (changes > listed)
        notice.body +=
            (listed > 0 ? "\nand " : "and ") + std::to_string(changes - listed) + " more";
    return notice;
}

} // namespace lc
