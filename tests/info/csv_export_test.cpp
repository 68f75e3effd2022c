/*
 * Checks the CSV text made from followers and from the change log, and the writing of it to a
 * file. followers_csv and changes_csv build the whole text in memory, with a header even for empty
 * input and CR LF after each row; write_export_file then puts such a text in place and reports
 * failure through its result. Follow and account dates are optional extras looked up by id, and a
 * missing one leaves an empty field. The file tests check that a failed export leaves the earlier
 * content as it was.
 */
#include "info/csv_export.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lc {
namespace {

TEST(CsvExport, FieldsAreQuotedOnlyWhereRfc4180AsksAndComeBackWhole) {
    // Quotes appear for a comma, a quote, a CR or an LF, and a quote inside is doubled, so a
    // single quote is written as four. Blanks at the ends are kept without quotes.
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"caf\xc3\xa9 \xe2\x99\xa5", "caf\xc3\xa9 \xe2\x99\xa5"}, // UTF-8 passes as it is
        {" blanks ", " blanks "},
    };
    for (const auto& c : cases) {
        std::string out;
        append_csv_field(out, c.field);
        EXPECT_EQ(out, c.written) << c.field;
    }
}

TEST(CsvExport, FollowerListWithHeaderDatesAndCommentsThatNeedQuotes) {
    foll_list list;
    // foll_create hands back the new entry, so the date can be set on it directly. The entries
    // below get none, and their followed_at field stays empty.
    foll_create(list, "anna", 42, "likes cats").followed_at = 1653430928;
    foll_entry& bob = foll_create(list, "bob", 7, "");
    // A comment set in the window before the next sync may hold what the file cannot.
    bob.comment = "fan, \"the\" best";
    // This id is 2^53 + 1, which a double cannot hold: a detour through floating point would write
    // it ending in 992.
    foll_create(list, "carl", 9007199254740993, "");
    AccountDates accounts;
    accounts.set(42, 1653000000); // asked for new followers only: bob's is not known
    accounts.set(9007199254740993, 1804400000);
    EXPECT_EQ(followers_csv(list, accounts),
              "login,id,followed_at,comment,account_created_at\r\n"
              "anna,42,2022-05-24T22:22:08Z,likes cats,2022-05-19T22:40:00Z\r\n"
              "bob,7,,\"fan, \"\"the\"\" best\",\r\n"
              "carl,9007199254740993,,,2027-03-07T06:13:20Z\r\n");
    EXPECT_EQ(followers_csv(foll_list{}), "login,id,followed_at,comment,account_created_at\r\n");
}

TEST(CsvExport, ChangeLogLinesTakenApartAndKeptWhole) {
    const std::string log = "Sunday 07.03.2027: New Follower anna,42\n"
                            "Sunday 07.03.2027: Follower lost bob,7\r\n"
                            "Sunday 07.03.2027: Follower bob2 renamed to bobby\n"
                            "a note, \"by hand\"\n"
                            "Sunday 07.03.2027: New Follower cut";
    // bob's follow date from the lost-follower file (lost at noon UTC, 7 March everywhere).
    const std::vector<LostRecord> lost = {{7, "bob", 1653430928, 1804420800}};
    // The line column repeats the log line without its line end, so nothing is lost where the
    // other columns stay empty. The rename has no comma and is written without quotes; the cut
    // line has no id and becomes "other".
    EXPECT_EQ(changes_csv(log, lost),
              "date,change,login,id,new_login,line,iso_date,followed_at\r\n"
              "Sunday 07.03.2027,new,anna,42,,\"Sunday 07.03.2027: New Follower anna,42\","
              "2027-03-07,\r\n"
              "Sunday 07.03.2027,lost,bob,7,,\"Sunday 07.03.2027: Follower lost bob,7\","
              "2027-03-07,2022-05-24T22:22:08Z\r\n"
              "Sunday 07.03.2027,renamed,bob2,,bobby,"
              "Sunday 07.03.2027: Follower bob2 renamed to bobby,2027-03-07,\r\n"
              ",other,,,,\"a note, \"\"by hand\"\"\",,\r\n"
              ",other,,,,Sunday 07.03.2027: New Follower cut,,\r\n");
    // Without the records bob's row has no follow date, since the log line itself does not hold
    // one.
    EXPECT_EQ(changes_csv(log).find("2022-05-24"), std::string::npos);
    EXPECT_EQ(changes_csv(""), "date,change,login,id,new_login,line,iso_date,followed_at\r\n");
}

TEST(CsvExport, FileIsReplacedWholeAndAFailureIsSaid) {
    test::TempDir tmp;
    tmp.write("out.csv", "old content");
    const ExportResult ok = write_export_file(tmp.file("out.csv"), "new,content\r\n");
    EXPECT_TRUE(ok) << ok.error;
    EXPECT_EQ(tmp.read("out.csv"), "new,content\r\n");

    // The second member is a piece of text the error must contain, so the message has to name what
    // went wrong.
    const struct {
        std::string path;
        const char* why;
    } failures[] = {
        {tmp.file("missing/out.csv"), "missing"},
        {tmp.dir(), "lumacast-"}, // a folder in the file's place
        {"", "no file name"},
    };
    for (const auto& f : failures) {
        const ExportResult r = write_export_file(f.path, "x");
        EXPECT_FALSE(r) << f.path;
        EXPECT_NE(r.error.find(f.why), std::string::npos) << r.error;
    }
    // The failed exports above must not have touched the file written before them.
    EXPECT_EQ(tmp.read("out.csv"), "new,content\r\n");

    // Root is not held back by permission bits, so the export would succeed there and the check
    // would fail.
    if (!test::running_as_root()) {
        ::chmod(tmp.path().c_str(), 0555);
        // A folder without write permission takes no new or renamed file. The export must then
        // fail instead of writing over the old content. The mode is set back right after, so that
        // the folder can be emptied again.
        const ExportResult r = write_export_file(tmp.file("out.csv"), "lost?");
        ::chmod(tmp.path().c_str(), 0755);
        EXPECT_FALSE(r);
        EXPECT_EQ(tmp.read("out.csv"), "new,content\r\n");
    }
}

// An export is whole or not at all only over a plain file; a device or a pipe gets the text
// as it is, and a file without write permission is left alone, root or not.
TEST(CsvExport, WritesThroughDevicesAndRefusesReadOnlyFiles) {
    const ExportResult to_device = write_export_file("/dev/null", "a,b\r\n");
    EXPECT_TRUE(to_device) << to_device.error;
    // A rename over the path would leave a plain file there, which the character device check
    // would show.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";

    test::TempDir tmp;
    tmp.write("kept.csv", "kept");
    ::chmod(tmp.file("kept.csv").c_str(), 0444);
    // Renaming over a file needs write permission on the folder, not on the file, so mode 0444
    // alone would not stop a replacement. The refusal has to come from a check of the file's own
    // mode.
    const ExportResult refused = write_export_file(tmp.file("kept.csv"), "lost?");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error.find("read-only"), std::string::npos) << refused.error;
    EXPECT_EQ(tmp.read("kept.csv"), "kept");
}

} // namespace
} // namespace lc
