/*
 * Turns the text of a follower change log into typed lines and supplies what is needed to show
 * them: a filter by kind, a symbol, a colour and a sortable day. parse_change_log cuts the text at
 * its line ends and passes each piece to parse_change_line, which knows three wordings and leaves
 * any other line as Other with just its text. Names and ids are views into the log, so the log
 * must outlive the parsed lines. The display helpers depend only on their arguments and can be
 * called in any order.
 */
#include "info/change_lines.h"

#include "base/time_text.h"

namespace lc {

namespace {

// substr clamps the length, so a text shorter than head compares unequal and needs no check of its
// own.
bool starts_with(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// "NAME,ID" with ID all digits (a minus allowed: older lists held negative ids).
bool split_name_id(std::string_view rest, std::string_view& name, std::string_view& id) {
    // The last comma counts, so "a,b,12" splits into the name "a,b" and the id "12".
    const auto comma = rest.rfind(',');
    if (comma == std::string_view::npos || comma + 1 == rest.size())
        return false;
    const std::string_view digits = rest.substr(comma + 1);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (!(c >= '0' && c <= '9') && !(c == '-' && i == 0 && digits.size() > 1))
            return false;
    }
    // Both results are set only after every check has passed; on false the caller's variables are
    // untouched.
    name = rest.substr(0, comma);
    id = digits;
    return true;
}

} // namespace

ChangeLine parse_change_line(std::string_view line) {
    ChangeLine out;
    out.text = line;
    // The blank is part of the mark, so a time in the date does not split it: "12:30 05.03.2024:
    // New Follower anna,7" gives the date "12:30 05.03.2024".
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos)
        return out;
    const std::string_view date = line.substr(0, colon);
    const std::string_view rest = line.substr(colon + 2);
    constexpr std::string_view kNew = "New Follower ";
    constexpr std::string_view kLost = "Follower lost ";
    constexpr std::string_view kFollower = "Follower ";
    constexpr std::string_view kRenamed = " renamed to ";
    // kFollower is also the start of kLost, so kLost must be tried before it. A lost line with a
    // bad id stays Other and is not tried as a rename.
    if (starts_with(rest, kNew)) {
        if (split_name_id(rest.substr(kNew.size()), out.name, out.id))
            out.kind = ChangeKind::New;
    } else if (starts_with(rest, kLost)) {
        if (split_name_id(rest.substr(kLost.size()), out.name, out.id))
            out.kind = ChangeKind::Lost;
    } else if (starts_with(rest, kFollower)) {
        // Logins hold no blanks, so the first " renamed to " is the one the program wrote.
        const std::string_view names = rest.substr(kFollower.size());
        const auto at = names.find(kRenamed);
        if (at != std::string_view::npos) {
            out.kind = ChangeKind::Renamed;
            out.name = names.substr(0, at);
            out.new_name = names.substr(at + kRenamed.size());
        }
    }
    if (out.kind != ChangeKind::Other)
        out.date = date;
    else
        out.name = out.id = out.new_name = {};
    return out;
}

// A blank line inside the log gives an Other entry, but the line end at the very end adds none:
// "a\r\n\r\nb\n" becomes "a", "" and "b".
std::vector<ChangeLine> parse_change_log(std::string_view log) {
    std::vector<ChangeLine> lines;
    while (!log.empty()) {
        const auto end = log.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(parse_change_line(log));
            break;
        }
        lines.push_back(parse_change_line(log.substr(0, end)));
        // CR LF counts as one line end, a lone CR or LF as one too; without the pair test, each CR
        // LF would add an empty line.
        const std::size_t skip =
            log[end] == '\r' && end + 1 < log.size() && log[end + 1] == '\n' ? end + 2 : end + 1;
        log.remove_prefix(skip);
    }
    return lines;
}

// Other has no switch, so lines that were not understood stay visible under every filter.
bool ChangeKindFilter::shows(ChangeKind kind) const {
    switch (kind) {
    case ChangeKind::Lost:
        return lost;
    case ChangeKind::Renamed:
        return renamed;
    case ChangeKind::New:
        return added;
    case ChangeKind::Other:
        break;
    }
    return true;
}

// Each result is two characters wide, which keeps the texts after it aligned, but the byte lengths
// differ: 4 for Lost, 2 for New.
std::string_view change_symbol(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Lost:
        return "\xe2\x88\x92 "; // minus sign
    case ChangeKind::Renamed:
        return "\xe2\x86\x92 "; // rightwards arrow
    case ChangeKind::New:
        return "+ ";
    case ChangeKind::Other:
        break;
    }
    return "  ";
}

// On false the colour is left as it was, so the caller must have its own for such lines.
bool change_colour(ChangeKind kind, bool dark_background, ChangeColour& colour) {
    // Lost red, renamed blue, new green: the tones on dark backgrounds are light enough for
    // a contrast of at least 4.5:1 against #303030, those on light ones against white.
    switch (kind) {
    case ChangeKind::Lost:
        colour = dark_background ? ChangeColour{255, 128, 128} : ChangeColour{176, 0, 0};
        return true;
    case ChangeKind::Renamed:
        colour = dark_background ? ChangeColour{128, 179, 255} : ChangeColour{0, 72, 176};
        return true;
    case ChangeKind::New:
        colour = dark_background ? ChangeColour{112, 224, 112} : ChangeColour{0, 112, 0};
        return true;
    case ChangeKind::Other:
        break;
    }
    return false;
}

// The weights add up to 1000, so whole numbers are enough: grey 127 gives 127000 and is dark, grey
// 128 gives 128000 and is not.
bool is_dark(int red, int green, int blue) {
    // Rec. 601 luma, the weights of perceived lightness.
    return 299 * red + 587 * green + 114 * blue < 128 * 1000;
}

// Only the last ten characters are read, so "12:30 05.03.2024" gives "2024-03-05". Whatever does
// not fit gives an empty string.
std::string iso_date(std::string_view date) {
    constexpr std::size_t kDay = 10; // dd.mm.yyyy
    if (date.size() < kDay)
        return {};
    const std::string_view d = date.substr(date.size() - kDay);
    // A longer date needs a blank before the day, or "105.03.2024" would pass as the 5th. The size
    // test keeps that index from going below zero.
    if (d[2] != '.' || d[5] != '.' || (date.size() > kDay && date[date.size() - kDay - 1] != ' '))
        return {};
    std::string iso;
    iso.append(d.substr(6, 4))
        .append("-")
        .append(d.substr(3, 2))
        .append("-")
        .append(d.substr(0, 2));
    // The one reader of dates checks digits and that the day exists.
    if (!parse_rfc3339_utc(iso + "T00:00:00Z"))
        return {};
    return iso;
}

} // namespace lc
