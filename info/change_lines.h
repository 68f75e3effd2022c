// The lines of the change log as the info window shows and exports them: which kind each
// is, its parts, and how each kind is marked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

enum class ChangeKind : std::uint8_t {
    Lost,    // "<date>: Follower lost NAME,ID"
    Renamed, // "<date>: Follower OLD renamed to NEW"
    New,     // "<date>: New Follower NAME,ID"
    Other,   // anything else: a hand edit, a line of an older version
};

// One line of the log taken apart. Every part views the line it came from.
struct ChangeLine {
    ChangeKind kind = ChangeKind::Other;
    std::string_view text; // the whole line, without its line end
    std::string_view date; // before the first ": " (the weekday in the user's language)
    std::string_view name; // the follower; for a rename the name before it
    std::string_view id;   // digits as written; empty for a rename
    std::string_view new_name;
};

ChangeLine parse_change_line(std::string_view line);

// The day of a line's date ("Sunday 07.03.2027", the weekday in the user's language) as ISO
// 8601, "2027-03-07", for scripts and spreadsheets; empty when the date does not end in a day
// that exists as dd.mm.yyyy.
std::string iso_date(std::string_view date);

// The lines of `log`, split at LF, CR LF or a lone CR; a last line without a line end counts,
// an empty text after the last line end does not.
std::vector<ChangeLine> parse_change_log(std::string_view log);

// Which kinds a view shows; lines of kind Other are always shown.
struct ChangeKindFilter {
    bool lost = true;
    bool renamed = true;
    bool added = true;
    bool shows(ChangeKind kind) const;
};

// What stands in front of a line, so the kinds are apart without colour too.
std::string_view change_symbol(ChangeKind kind);

struct ChangeColour {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const ChangeColour&, const ChangeColour&) = default;
};

// The text colour of a kind, chosen for the background it stands on: light tones on a dark
// theme, deep ones on a light theme, each well apart from the background. Nothing (the
// theme's own text colour) for Other.
bool change_colour(ChangeKind kind, bool dark_background, ChangeColour& colour);

// Whether a background of this colour is dark (by its perceived lightness).
bool is_dark(int red, int green, int blue);

} // namespace lc
