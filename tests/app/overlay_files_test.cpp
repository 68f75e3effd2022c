/*
 * Checks the small text files that publish follower, chatter and viewer figures in a folder.
 * after_sync and after_poll each turn their figures into file contents, and trouble comes back
 * through a callback whose texts the tests collect. The object remembers things between calls,
 * such as the session's running total, the text last written and whether a failure was already
 * reported, so the order of calls decides what each test sees.
 */
#include "overlay/overlay_files.h"
#include "support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace lc {
namespace {

// The order of the members matters: files uses the folder and the callback fills reports, so files
// is built last and destroyed first.
struct OverlayFixture : ::testing::Test {
    test::TempDir dir;
    std::vector<std::string> reports;
    OverlayFiles files{dir.dir(), [this](std::string_view t) {
                           reports.emplace_back(t);
                       }};
};

TEST_F(OverlayFixture, SyncAndPollFillEveryFile) {
    foll_list list;
    for (const char* name : {"newest", "b", "c", "d", "e", "f"})
        foll_create(list, name, static_cast<UserId>(list.count() + 1), "");
    files.after_sync(list, 61600, 2);
    files.after_sync(list, 61601, 1); // a later sync: the session's follows add up
    files.after_poll(17, 230);
    EXPECT_EQ(dir.read("latest_follower.txt"), "newest");
    // Only the first five of the six names are listed, so "f" is left out.
    EXPECT_EQ(dir.read("latest_followers.txt"), "newest\nb\nc\nd\ne\n");
    EXPECT_EQ(dir.read("follower_count.txt"), "61601");
    EXPECT_EQ(dir.read("session_follows.txt"), "3");
    EXPECT_EQ(dir.read("chatter_count.txt"), "17");
    EXPECT_EQ(dir.read("viewer_count.txt"), "230");
    EXPECT_TRUE(reports.empty());

    // A file is written only when its text changes: one removed stays away until it would.
    std::filesystem::remove(dir.file("chatter_count.txt"));
    files.after_poll(17, std::nullopt); // unknown viewers leave that file as it is
    EXPECT_FALSE(dir.exists("chatter_count.txt"));
    EXPECT_EQ(dir.read("viewer_count.txt"), "230");
    files.after_poll(18, 231);
    EXPECT_EQ(dir.read("chatter_count.txt"), "18");
}

// A text source that reads the file while it is replaced never sees it empty or half written.
TEST_F(OverlayFixture, AReaderNeverSeesAPartialFile) {
    const std::string path = dir.file("chatter_count.txt");
    // Written before the reader starts, so its first read finds a file.
    files.after_poll(1, std::nullopt);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            const std::string text = dir.read("chatter_count.txt");
            // The two texts have lengths 1 and 10, so an empty or cut file matches neither.
            if (text != "1" && text != "1234567890")
                ++bad;
        }
    });
    for (int i = 0; i < 300; ++i)
        files.after_poll(i % 2 ? 1234567890 : 1, std::nullopt);
    // The reader loops until this is set; joining first would hang.
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(OverlayFixture, AFolderThatCannotBeWrittenIsSaidOnce) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(::chmod(dir.dir().c_str(), 0500), 0);
    files.after_poll(3, 4);
    files.after_poll(5, 6);
    EXPECT_EQ(reports.size(), 1u);
    ASSERT_EQ(::chmod(dir.dir().c_str(), 0700), 0);
    files.after_poll(7, 8);
    // The second report comes with the recovery: a write that works again after a failure is also
    // reported.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(dir.read("chatter_count.txt"), "7");
}

TEST(OverlayFiles, AFolderThatIsNoFolderIsSaidOnce) {
    test::TempDir dir;
    dir.write("not_a_folder", "x");
    std::vector<std::string> reports;
    OverlayFiles files(dir.file("not_a_folder"),
                       [&](std::string_view t) { reports.emplace_back(t); });
    files.after_poll(3, 4);
    files.after_poll(5, 6);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Overlay files not written"), std::string::npos);
    // An empty folder name switches the files off, and calls then do nothing and report nothing.
    OverlayFiles off("", [&](std::string_view t) { reports.emplace_back(t); });
    EXPECT_FALSE(off.enabled());
    off.after_poll(1, 1);
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace lc
