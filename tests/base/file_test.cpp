#include "platform/file.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace lc {
namespace {

using test::TempDir;

TEST(File, SecondOpenerIsLockedOut) {
    TempDir tmp;
    File first = File::open_unshared(tmp.file("a.txt"), File::Mode::OpenOrCreate);
    ASSERT_TRUE(first.is_open());
    ASSERT_TRUE(first.write("kept"));
    // Another running copy must neither open nor empty the file.
    File second = File::open_unshared(tmp.file("a.txt"), File::Mode::CreateEmpty);
    EXPECT_FALSE(second.is_open());
    EXPECT_FALSE(second.write("lost"));
    first.close();
    EXPECT_EQ(tmp.read("a.txt"), "kept");
    File third = File::open_unshared(tmp.file("a.txt"), File::Mode::CreateEmpty);
    EXPECT_TRUE(third.is_open());
    EXPECT_EQ(tmp.read("a.txt"), "");
}

TEST(File, OpenExistingNeverCreates) {
    TempDir tmp;
    EXPECT_FALSE(File::open_unshared(tmp.file("none"), File::Mode::OpenExisting).is_open());
    EXPECT_FALSE(tmp.exists("none"));
    EXPECT_TRUE(File::open_unshared(tmp.file("new"), File::Mode::OpenOrCreate).is_open());
    EXPECT_TRUE(tmp.exists("new"));
}

TEST(File, ReadsAndSeeks) {
    TempDir tmp;
    tmp.write("log", "line1\n");
    File f = File::open_unshared(tmp.file("log"), File::Mode::OpenOrCreate);
    ASSERT_TRUE(f.seek_end());
    ASSERT_TRUE(f.write("line2\n"));
    ASSERT_TRUE(f.seek_start());
    char buf[64];
    const std::size_t n = f.read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "line1\nline2\n");
}

TEST(File, AppendsAtomicallyAndHoldsTheNewFile) {
    TempDir tmp;
    tmp.write("log", "line1\n");
    File f = File::open_unshared(tmp.file("log"), File::Mode::OpenOrCreate);
    std::string error;
    ASSERT_TRUE(f.append_atomically("line2\n", error)) << error;
    ASSERT_TRUE(f.append_atomically("line3\n", error)) << error;
    EXPECT_EQ(tmp.read("log"), "line1\nline2\nline3\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The new file is held unshared, as the old one was; a copy locked out appends nothing.
    ASSERT_TRUE(f.is_open());
    File second = File::open_unshared(tmp.file("log"), File::Mode::OpenOrCreate);
    EXPECT_FALSE(second.append_atomically("lost\n", error));
    EXPECT_NE(error.find(tmp.file("log")), std::string::npos) << error;
    EXPECT_EQ(tmp.read("log"), "line1\nline2\nline3\n");
}

TEST(ReplaceFileAtomically, ReplacesWholeAndReportsFailureWithThePath) {
    TempDir tmp;
    std::string error;
    ASSERT_TRUE(replace_file_atomically(tmp.file("f"), "one", error)) << error;
    ASSERT_TRUE(replace_file_atomically(tmp.file("f"), "two", error)) << error;
    EXPECT_EQ(tmp.read("f"), "two");

    // A path through a plain file cannot take the temporary file, even for root.
    const std::string bad = tmp.file("f") + "/g";
    EXPECT_FALSE(replace_file_atomically(bad, "three", error));
    EXPECT_NE(error.find(bad), std::string::npos) << error;
    EXPECT_EQ(tmp.read("f"), "two");
}

TEST(DataDir, BuildsPathsAndRefusesUnsafeChannelNames) {
    DataDir dir("/data");
    EXPECT_EQ(dir.file("Lumacast.INI"), "/data/Lumacast.INI");
    EXPECT_EQ(dir.channel_file("vardo", "follower.txt"), "/data/vardofollower.txt");
    EXPECT_EQ(dir.channel_file("", "follower.txt"), "/data/follower.txt");
    using namespace std::string_view_literals;
    for (std::string_view bad : {"../etc"sv, "a/b"sv, ".."sv, "a\tb"sv, "a\0"sv})
        EXPECT_THROW(dir.channel_file(bad, "follower.txt"), std::invalid_argument) << bad;
    EXPECT_THROW(dir.file(std::string(1100, 'x')), std::length_error);
}

} // namespace
} // namespace lc
