// `--export-followers` and `--export-changes` without --headless: the stored files alone.
#include "app/export_run.h"
#include "followers/change_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace lc {
namespace {

// Runs the stored-file export in one temporary folder and writes its CSVs to another, so a test
// can check results and untouched sources separately. SetUp requests both exports before each
// test. A test then writes the settings and channel files, adjusts the options if needed, and
// calls run(), which returns the exit status and adds its text to the two streams. Options and
// streams carry over between runs within a test.
struct ExportStored : ::testing::Test {
    test::TempDir data;
    test::TempDir out;
    Options options;
    std::ostringstream said;
    std::ostringstream errors;

    void SetUp() override {
        options.data_dir = data.dir();
        options.export_followers = out.file("f.csv");
        options.export_changes = out.file("c.csv");
    }
    int run() { return run_export_stored(options, said, errors); }
};

TEST_F(ExportStored, WritesTheStoredChannelsListAndLogWithoutChangingThem) {
    // The capital V matters: the files below start with "vardo", so the export has to find them
    // despite the different case.
    data.write("Lumacast.INI", "[CHANNEL]\nNAME=Vardo\n");
    const std::string list = "anna,42,likes cats,2022-05-24T22:22:08Z,\nbob,7,,\n";
    const std::string log = "Sunday 07.03.2027: New Follower bob,7\n";
    data.write("vardofollower.txt", list);
    data.write("vardochanges.txt", log);
    ASSERT_EQ(run(), kExitOk) << errors.str();
    // The columns change order: the stored line has the comment third and the follow date fourth,
    // the CSV the other way round.
    EXPECT_EQ(out.read("f.csv"), "login,id,followed_at,comment,account_created_at\r\n"
                                 "anna,42,2022-05-24T22:22:08Z,likes cats,\r\n"
                                 "bob,7,,,\r\n");
    // The original log line holds a comma, so its field is quoted; 07.03.2027 is read day first
    // and becomes 2027-03-07.
    EXPECT_EQ(out.read("c.csv"), "date,change,login,id,new_login,line,iso_date,followed_at\r\n"
                                 "Sunday 07.03.2027,new,bob,7,,"
                                 "\"Sunday 07.03.2027: New Follower bob,7\",2027-03-07,\r\n");
    EXPECT_NE(said.str().find("Exported 2 followers to " + out.file("f.csv")), std::string::npos)
        << said.str();
    EXPECT_EQ(data.read("vardofollower.txt"), list);
    EXPECT_EQ(data.read("vardochanges.txt"), log);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(ExportStored, MissingHeldOrUnwritableFilesAreSaidAndEndWithStatusThree) {
    options.channel = "other"; // over the settings' channel
    data.write("Lumacast.INI", "[CHANNEL]\nNAME=vardo\n");
    data.write("vardofollower.txt", "anna,42,,\n");
    // Both messages are expected from this one run, so a missing list must not stop the log's
    // export from being tried.
    EXPECT_EQ(run(), kExitFailed);
    EXPECT_NE(errors.str().find("no list of \"other\""), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find("no change log of \"other\""), std::string::npos);
    EXPECT_FALSE(data.exists("otherfollower.txt")); // an export creates nothing
    EXPECT_FALSE(data.exists("otherchanges.txt"));
    EXPECT_FALSE(out.exists("f.csv"));

    // The log held by a running copy is said, the list still goes out.
    data.write("otherfollower.txt", "anna,42,,\n");
    data.write("otherchanges.txt", "x\n");
    File held = File::open_unshared(changes_file_path(DataDir(data.dir()), "other"),
                                    File::Mode::OpenExisting);
    ASSERT_TRUE(held.is_open());
    // The stream accumulates, so text from the earlier run could otherwise satisfy the next
    // search.
    errors.str("");
    EXPECT_EQ(run(), kExitFailed);
    EXPECT_NE(errors.str().find("another running copy"), std::string::npos) << errors.str();
    EXPECT_TRUE(out.exists("f.csv"));
    EXPECT_FALSE(out.exists("c.csv"));
    // Released so that the next run can fail on the output path, not on the held log.
    held.close();

    options.export_changes = out.file("no/such/folder.csv");
    options.export_followers.clear();
    errors.str("");
    EXPECT_EQ(run(), kExitFailed);
    EXPECT_NE(errors.str().find("no/such/folder.csv"), std::string::npos) << errors.str();

    options.channel = "../escape"; // no login: no path is made from it
    EXPECT_EQ(run(), kExitFailed);
}

} // namespace
} // namespace lc
