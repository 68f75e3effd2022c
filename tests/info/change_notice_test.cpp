/*
 * Checks the short notice made from freshly logged change lines. change_notice counts the changes
 * by kind, joins the counts that are not zero into the summary, and lists the names in the body up
 * to a limit, with the rest as a number. The tests compare both texts byte for byte, including the
 * UTF-8 signs for lost, renamed and cut names.
 */
#include "info/change_notice.h"

#include <gtest/gtest.h>
#include <string>

namespace lc {
namespace {

TEST(ChangeNotice, CountsNamesAndCutFromTheLoggedLines) {
    const struct {
        const char* what;
        std::string lines;
        // Limits the names, not the counts: four changes with a limit of 2 give two names and "and
        // 2 more", and a limit of 0 leaves just that last line.
        std::size_t max_names;
        const char* summary;
        std::string body;
    } cases[] = {
        {"nothing logged", "", kNoticeNames, "", ""},
        {"one follow", "Thursday 17.12.2026: New Follower ann,7\n", kNoticeNames, "1 new", "+ ann"},
        {"every kind, counted in a fixed order, named in the order logged",
         "Thursday 17.12.2026: Follower lost bob,8\n"
         "Thursday 17.12.2026: Follower carl renamed to carla\n"
         "Thursday 17.12.2026: New Follower ann,7\n"
         "Thursday 17.12.2026: New Follower dora,9\n",
         kNoticeNames, "2 new, 1 lost, 1 renamed",
         "\xe2\x88\x92 bob\ncarl \xe2\x86\x92 carla\n+ ann\n+ dora"},
        {"more than the names shown",
         "d: New Follower a,1\nd: New Follower b,2\nd: New Follower c,3\nd: Follower lost e,5\n", 2,
         "3 new, 1 lost", "+ a\n+ b\nand 2 more"},
        {"no names at all", "d: New Follower a,1\nd: New Follower b,2\n", 0, "2 new", "and 2 more"},
        {"CR LF and a last line without its end", "d: Follower lost a,1\r\nd: New Follower b,2",
         kNoticeNames, "1 new, 1 lost", "\xe2\x88\x92 a\n+ b"},
        // A hand edit or an older version's line is no change: not counted, not named, and
        // alone it is nothing to tell.
        {"odd lines only", "just a note\n\nd: New Follower nobody\n", kNoticeNames, "", ""},
        {"odd lines among changes", "a note\nd: New Follower ann,7\n\n", 1, "1 new", "+ ann"},
        {"a long name is cut, a control character shown as ?",
         "d: New Follower " + std::string(60, 'x') +
             ",1\nd: Follower lost a\x1b"
             "b,2\n",
         kNoticeNames, "1 new, 1 lost",
         "+ " + std::string(40, 'x') + "\xe2\x80\xa6\n\xe2\x88\x92 a?b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChangeNotice n = change_notice(c.lines, c.max_names);
        EXPECT_EQ(n.summary, c.summary);
        EXPECT_EQ(n.body, c.body);
        // Summary and counts must agree: the summary is empty exactly when no change was counted,
        // so either can tell that there is nothing to show.
        EXPECT_EQ(n.added + n.lost + n.renamed == 0, n.summary.empty());
    }
}

TEST(ChangeNotice, ANameCutInsideAUtf8LetterKeepsWholeLetters) {
    // 39 bytes, then a two-byte letter across the 40-byte limit.
    const std::string name = std::string(39, 'x') + "\xc3\xa9" + "y";
    // The letter would end at byte 41, so it is dropped whole and 39 bytes remain. A cut at byte
    // 40 would leave a lone 0xc3, which is not valid UTF-8.
    const ChangeNotice n = change_notice("d: New Follower " + name + ",1\n");
    EXPECT_EQ(n.body, "+ " + std::string(39, 'x') + "\xe2\x80\xa6");
}

} // namespace
} // namespace lc
