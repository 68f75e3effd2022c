/*
 * Pins down how a line of the change log is taken apart and shown. parse_change_line turns one
 * line into a ChangeLine with its kind, date, name, id and new name, and parse_change_log does the
 * splitting for a whole log. iso_date works on the date text such a line carries, while colour,
 * symbol and filter depend on the kind alone. Text that does not fit a known form becomes
 * ChangeKind::Other and is kept word for word, so a note in the log is neither lost nor counted as
 * a change.
 */
#include "info/change_lines.h"

#include <cmath>
#include <gtest/gtest.h>
#include <utility>

namespace lc {
namespace {

TEST(ChangeLines, EachLineTheProgramWritesIsTakenApart) {
    // The weekday may be in any language, but the colon after the date and the id at the end are
    // needed. A sign is allowed before the digits, so "-7" is an id, while "-", "4x" and an empty
    // id turn the line into Other.
    const struct {
        const char* line;
        ChangeKind kind;
        const char* date;
        const char* name;
        // Compared as text, sign included. It stays empty for a rename, whose line carries no id.
        const char* id;
        const char* new_name;
    } cases[] = {
        {"Sunday 07.03.2027: New Follower anna,42", ChangeKind::New, "Sunday 07.03.2027", "anna",
         "42", ""},
        {"Montag 08.03.2027: Follower lost bob,7", ChangeKind::Lost, "Montag 08.03.2027", "bob",
         "7", ""},
        {"Monday 08.03.2027: Follower bob renamed to bobby", ChangeKind::Renamed,
         "Monday 08.03.2027", "bob", "", "bobby"},
        {"Monday 08.03.2027: Follower lost old,-7", ChangeKind::Lost, "Monday 08.03.2027", "old",
         "-7", ""},
        // Not the program's lines: shown as they are, never taken for a change.
        {"Monday 08.03.2027: New Follower anna", ChangeKind::Other, "", "", "", ""},
        {"Monday 08.03.2027: New Follower anna,4x", ChangeKind::Other, "", "", "", ""},
        {"Monday 08.03.2027: Follower lost bob,", ChangeKind::Other, "", "", "", ""},
        {"Monday 08.03.2027: Follower lost bob,-", ChangeKind::Other, "", "", "", ""},
        {"Monday 08.03.2027: Follower bob", ChangeKind::Other, "", "", "", ""},
        {"New Follower anna,42", ChangeKind::Other, "", "", "", ""},
        {"CHANGES", ChangeKind::Other, "", "", "", ""},
        {"", ChangeKind::Other, "", "", "", ""},
    };
    for (const auto& c : cases) {
        const ChangeLine l = parse_change_line(c.line);
        EXPECT_EQ(l.kind, c.kind) << c.line;
        // The text is the input line for Other as well, where the parts below are empty.
        EXPECT_EQ(l.text, c.line);
        EXPECT_EQ(l.date, c.date) << c.line;
        EXPECT_EQ(l.name, c.name) << c.line;
        EXPECT_EQ(l.id, c.id) << c.line;
        EXPECT_EQ(l.new_name, c.new_name) << c.line;
    }
}

// The export's machine-readable day: the log's date ends in dd.mm.yyyy after a weekday in any
// language; anything else gives no day rather than a wrong one.
TEST(ChangeLines, TheDayOfALinesDateAsIso8601) {
    // The day must be two digits, two digits and four digits joined by dots, standing alone or
    // after a blank: "07.03.2027" passes and "Sunday07.03.2027" does not. It is also checked
    // against the calendar, so 29.02. gives a day in 2028 and none in 2027.
    const std::pair<const char*, const char*> cases[] = {
        {"Sunday 07.03.2027", "2027-03-07"},
        {"Dienstag 29.02.2028", "2028-02-29"},
        {"mercredi 31.12.1999", "1999-12-31"},
        {"07.03.2027", "2027-03-07"},
        {"Monday 29.02.2027", ""}, // no such day
        {"Monday 32.01.2027", ""},
        {"Monday 07.13.2027", ""},
        {"Sunday 7.3.2027", ""},
        {"Sunday07.03.2027", ""},
        {"Sunday 07-03-2027", ""},
        {"Sunday 07.03.20x7", ""},
        {"", ""},
    };
    for (const auto& [date, day] : cases)
        EXPECT_EQ(iso_date(date), day) << date;
}

TEST(ChangeLines, LogSplitsAtEveryLineEnd) {
    // LF, CR LF and a lone CR each end one line, so CR LF after "b" adds no empty line, while the
    // two LFs after "d" do.
    const auto lines = parse_change_log("a\nb\r\nc\rd\n\ne");
    std::vector<std::string_view> texts;
    for (const auto& l : lines)
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string_view>{"a", "b", "c", "d", "", "e"}));
    EXPECT_TRUE(parse_change_log("").empty());
    // A line end closes the line before it and does not open an empty one after it.
    EXPECT_EQ(parse_change_log("only\n").size(), 1u);
    EXPECT_EQ(parse_change_log("cut\r").size(), 1u); // a CR at the very end: no read past it
}

TEST(ChangeLines, KindsAreMarkedApartAndReadableOnBothThemes) {
    const ChangeKind marked[] = {ChangeKind::Lost, ChangeKind::Renamed, ChangeKind::New};
    // WCAG contrast of a text colour against a background.
    const auto luminance = [](ChangeColour c) {
        // Turns an 8-bit channel into linear light: 0x30 is 48 / 255 = 0.188, which becomes about
        // 0.030.
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const auto contrast = [&](ChangeColour a, ChangeColour b) {
        const double x = luminance(a) + 0.05;
        const double y = luminance(b) + 0.05;
        // The lighter colour is divided by the darker, so the order of the arguments does not
        // matter and the ratio is at least 1.
        return x > y ? x / y : y / x;
    };
    // The greys are harder than pure black and white would be. A ratio of 4.5 allows dark text a
    // luminance of about 0.183 on white, but only 0.153 on 0xef.
    const struct {
        ChangeColour background;
        bool dark;
    } themes[] = {{{0x30, 0x30, 0x30}, true},
                  {{0x1e, 0x1e, 0x1e}, true},
                  {{255, 255, 255}, false},
                  {{0xef, 0xef, 0xef}, false}};
    for (const auto& theme : themes) {
        EXPECT_EQ(is_dark(theme.background.red, theme.background.green, theme.background.blue),
                  theme.dark);
        for (ChangeKind kind : marked) {
            ChangeColour c;
            // The colour comes back through c, so the test must stop here on false, before c is
            // compared.
            ASSERT_TRUE(change_colour(kind, theme.dark, c));
            EXPECT_GE(contrast(c, theme.background), 4.5)
                << static_cast<int>(kind) << " dark " << theme.dark;
        }
    }
    ChangeColour unused;
    // Other has no colour of its own: the call returns false, and a caller must be ready for that.
    EXPECT_FALSE(change_colour(ChangeKind::Other, true, unused));
    EXPECT_NE(change_symbol(ChangeKind::Lost), change_symbol(ChangeKind::Renamed));
    EXPECT_NE(change_symbol(ChangeKind::Renamed), change_symbol(ChangeKind::New));
    EXPECT_NE(change_symbol(ChangeKind::New), change_symbol(ChangeKind::Lost));
    EXPECT_EQ(change_symbol(ChangeKind::Other).size(), change_symbol(ChangeKind::New).size());

    // The first flag stands for Lost. Other is shown although the remaining flags are off, so a
    // filter does not hide notes.
    const ChangeKindFilter only_lost{true, false, false};
    EXPECT_TRUE(only_lost.shows(ChangeKind::Lost));
    EXPECT_FALSE(only_lost.shows(ChangeKind::Renamed));
    EXPECT_FALSE(only_lost.shows(ChangeKind::New));
    EXPECT_TRUE(only_lost.shows(ChangeKind::Other));
}

} // namespace
} // namespace lc
