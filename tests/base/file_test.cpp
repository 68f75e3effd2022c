/*
 * Checks file access under a lock, whole-file replacement, and the naming, locking and tidying of
 * the data folder. Tests that touch the disk work in a temporary folder of their own and look at
 * the outcome by path, apart from the handle under test, so they see what another program would
 * see. Many count the folder's entries at the end, because a replacement goes through a temporary
 * file that must be gone whether it succeeds or fails. Locks are tried from within one process, so
 * they must also hold between two handles of the same process.
 */
#include "platform/file.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    // Closing the first handle gave up the lock, so the same call now succeeds and does empty the
    // file.
    File third = File::open_unshared(tmp.file("a.txt"), File::Mode::CreateEmpty);
    EXPECT_TRUE(third.is_open());
    EXPECT_EQ(tmp.read("a.txt"), "");
}

// A file with content is emptied by a fresh file taking its name: the name, the mode and a
// link to it stay, the fresh file is locked like the old one, and nothing else is left.
TEST(File, EmptyingKeepsTheModeAndALinkAndLeavesNothingBehind) {
    TempDir tmp;
    tmp.write("a.txt", "the run before");
    ASSERT_EQ(::chmod(tmp.file("a.txt").c_str(), 0640), 0);
    // The link's target is relative and is resolved from the folder the link is in, not from the
    // working directory.
    ASSERT_EQ(::symlink("a.txt", tmp.file("link").c_str()), 0);
    File f = File::open_unshared(tmp.file("link"), File::Mode::CreateEmpty);
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(tmp.read("a.txt"), "");
    ASSERT_TRUE(f.write("this run"));
    EXPECT_EQ(tmp.read("a.txt"), "this run");
    // lstat looks at the link itself and stat at the file behind it; with stat in both places a
    // link replaced by a plain file would go unnoticed.
    struct stat st {};
    ASSERT_EQ(::lstat(tmp.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(tmp.file("a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The name now leads to the fresh file. A lock left only on the old one would let this open
    // succeed and wipe the text.
    EXPECT_FALSE(File::open_unshared(tmp.file("a.txt"), File::Mode::CreateEmpty).is_open());
    EXPECT_EQ(tmp.read("a.txt"), "this run");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "link"}));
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
    // The string is built from the count returned, 12 bytes here, since the rest of the buffer is
    // never set.
    EXPECT_EQ(std::string(buf, n), "line1\nline2\n");
}

// Many texts in few system calls: more of them than one call takes, empty ones among them,
// each written whole and in order.
TEST(File, WritesManyTextsInOrder) {
    TempDir tmp;
    File f = File::open_unshared(tmp.file("trace"), File::Mode::CreateEmpty);
    std::vector<std::string> texts;
    std::string whole;
    for (int i = 0; i < 150; ++i) {
        // Every seventh text from i = 3 on is empty. The others are 1 to 20000 bytes long: i = 1
        // gives 998 bytes of 'b', and i = 21 gives 20937 % 20000 + 1 = 938 bytes of 'v'. The
        // changing letter and length make a swapped, cut or repeated text show up.
        texts.push_back(i % 7 == 3 ? std::string()
                                   : std::string(1 + i * 997 % 20000, 'a' + i % 26));
        whole += texts.back();
    }
    // The views point into the strings of texts, so they are made only after the last push_back; a
    // growing vector moves its strings and would leave earlier views dangling.
    const std::vector<std::string_view> parts(texts.begin(), texts.end());
    ASSERT_TRUE(f.write(std::span<const std::string_view>(parts)));
    // Writing nothing counts as success and adds nothing to the file.
    EXPECT_TRUE(f.write(std::span<const std::string_view>()));
    EXPECT_EQ(tmp.read("trace"), whole);
    EXPECT_FALSE(File().write(std::span<const std::string_view>(parts))) << "a closed file";
}

TEST(File, AppendsAtomicallyAndHoldsTheNewFile) {
    TempDir tmp;
    tmp.write("log", "line1\n");
    File f = File::open_unshared(tmp.file("log"), File::Mode::OpenOrCreate);
    ASSERT_TRUE(f.append_atomically("line2\n"));
    // The second append shows that the handle moved on to the new file: it must build on
    // "line1\nline2\n", not on the content first opened.
    ASSERT_TRUE(f.append_atomically("line3\n"));
    EXPECT_EQ(tmp.read("log"), "line1\nline2\nline3\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The new file is held unshared, as the old one was; a copy locked out appends nothing.
    ASSERT_TRUE(f.is_open());
    File second = File::open_unshared(tmp.file("log"), File::Mode::OpenOrCreate);
    // A File that failed to open still knows its path, so the error can name the file.
    const Status lost = second.append_atomically("lost\n");
    EXPECT_FALSE(lost);
    EXPECT_NE(lost.error().find(tmp.file("log")), std::string::npos) << lost.error();
    EXPECT_EQ(tmp.read("log"), "line1\nline2\nline3\n");
}

TEST(ReplaceFileAtomically, ReplacesWholeAndReportsFailureWithThePath) {
    TempDir tmp;
    ASSERT_TRUE(replace_file_atomically(tmp.file("f"), "one"));
    ASSERT_TRUE(replace_file_atomically(tmp.file("f"), "two"));
    EXPECT_EQ(tmp.read("f"), "two");

    // A path through a plain file cannot take the temporary file, even for root.
    const std::string bad = tmp.file("f") + "/g";
    const Status refused = replace_file_atomically(bad, "three");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error().find(bad), std::string::npos) << refused.error();
    EXPECT_EQ(tmp.read("f"), "two");
}

// Content given block by block lands whole; a producer that fails part-way leaves the old
// file and no temporary file behind.
TEST(ReplaceFileAtomically, TakesTheContentBlockByBlock) {
    TempDir tmp;
    tmp.write("f", "old");
    int calls = 0;
    const auto blocks = [&calls]() -> std::string_view {
        static constexpr std::string_view kBlocks[] = {"one ", "two ", "three"};
        // An empty view ends the content: three calls give the blocks and the fourth ends it. For
        // the same reason a producer must not return an empty block in the middle.
        return calls < 3 ? kBlocks[calls++] : std::string_view();
    };
    ASSERT_TRUE(replace_file_atomically(tmp.file("f"), blocks));
    EXPECT_EQ(tmp.read("f"), "one two three");

    calls = 0;
    const auto failing = [&calls]() -> std::string_view {
        // The count is compared before it goes up, so the first call returns "partial" and the
        // second throws, when the replacement has already begun.
        if (calls++ == 1)
            throw std::runtime_error("out of memory");
        return "partial";
    };
    // The producer's exception passes through to the caller and is not turned into a failed
    // Status.
    EXPECT_THROW((void)replace_file_atomically(tmp.file("f"), failing), std::runtime_error);
    EXPECT_EQ(tmp.read("f"), "one two three");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The user keeps a file elsewhere through a link: a replacement writes the link's target and
// leaves the link, and its temporary file goes beside the target.
TEST(ReplaceFileAtomically, WritesThroughASymbolicLink) {
    TempDir tmp;
    std::filesystem::create_directory(tmp.path() / "real");
    tmp.write("real/f", "old");
    std::filesystem::create_symlink("real/f", tmp.path() / "hop");
    // This link is absolute and the one it leads to is relative, so both kinds have to be
    // followed, one after the other, to reach real/f.
    std::filesystem::create_symlink(tmp.path() / "hop", tmp.path() / "link");
    ASSERT_TRUE(replace_file_atomically(tmp.file("link"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path() / "link"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path() / "hop"));
    EXPECT_EQ(tmp.read("real/f"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path() / "real"),
                            std::filesystem::directory_iterator()),
              1);

    // The same for the change log's whole-file appends through an open File.
    File log = File::open_unshared(tmp.file("link"), File::Mode::OpenExisting);
    // The handle was opened through the link, yet the append has to replace real/f: "new" and "er"
    // give "newer".
    ASSERT_TRUE(log.append_atomically("er"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path() / "link"));
    EXPECT_EQ(tmp.read("real/f"), "newer");
}

TEST(File, ReadsAllOrTheTailWhereverItStands) {
    TempDir tmp;
    tmp.write("f", "0123456789");
    File f = File::open_unshared(tmp.file("f"), File::Mode::OpenExisting);
    ASSERT_TRUE(f.seek_end());
    std::string text;
    ASSERT_TRUE(f.read_all(text));
    EXPECT_EQ(text, "0123456789");
    // Each read replaces what text held before. A tail longer than the file, 40 of 10 bytes below,
    // gives the whole file and is no error.
    ASSERT_TRUE(f.read_tail(4, text));
    EXPECT_EQ(text, "6789");
    ASSERT_TRUE(f.read_tail(40, text));
    EXPECT_EQ(text, "0123456789");
    File closed;
    EXPECT_FALSE(closed.read_all(text));
}

TEST(DataDir, ChannelFilesUseTheLowerCaseLoginOrAFileThereIs) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    // With no file there yet, the login is folded to lower case. The folder's path already ends in
    // a slash, so the expected names are simply joined to it.
    EXPECT_EQ(dir.channel_file("VarDo", "changes.txt"), tmp.dir() + "vardochanges.txt");
    tmp.write("VARDOchanges.txt", "");
    tmp.write("Vardochanges.txt", "");
    // Of several in other cases, the same one every time: the first in byte order.
    EXPECT_EQ(dir.channel_file("vardo", "changes.txt"), tmp.dir() + "VARDOchanges.txt");
    // The lower-case name wins as soon as it exists, although 'v' sorts after 'V' in byte order;
    // the order decides only among the other spellings.
    tmp.write("vardochanges.txt", "");
    EXPECT_EQ(dir.channel_file("VARDO", "changes.txt"), tmp.dir() + "vardochanges.txt");
    // Only the channel's case folds: another suffix is another file.
    EXPECT_EQ(dir.channel_file("vardo", "follower.txt"), tmp.dir() + "vardofollower.txt");
}

TEST(DataDirLock, ASecondTakerIsToldWhichProcessHoldsTheFolder) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    // Starts as true to show that a successful take sets it to false and does not just leave it
    // alone.
    bool in_use = true;
    std::string error;
    DataDirLock first = DataDirLock::take(dir, in_use, error);
    ASSERT_TRUE(first.held()) << error;
    EXPECT_FALSE(in_use);
    EXPECT_EQ(tmp.read("lumacast.lock"), std::to_string(::getpid()) + "\n");

    // Taken again by the same process, which a lock owned by the process, such as an fcntl record
    // lock, would allow. The process id in the message is therefore our own.
    DataDirLock second = DataDirLock::take(dir, in_use, error);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(in_use);
    EXPECT_NE(error.find("process " + std::to_string(::getpid())), std::string::npos) << error;
    EXPECT_NE(error.find(tmp.dir()), std::string::npos) << error;

    // Assigning an empty lock releases the folder, and the next taker gets it without any file
    // being removed by hand.
    first = DataDirLock();
    DataDirLock third = DataDirLock::take(dir, in_use, error);
    EXPECT_TRUE(third.held()) << error;
    EXPECT_FALSE(in_use);
}

TEST(RemoveLeftoverTemporaries, OnlyThoseOfTheProgramsReplacements) {
    TempDir tmp;
    // A leftover is a name the program itself replaces, then a dot and exactly six letters or
    // digits. The channel part may be empty, as in follower.txt.abcdef.
    const std::vector<std::string> leftovers = {
        "Lumacast.INI.aB3dE9", "vardofollower.txt.Xy12Zq", "vardochanges.txt.000000",
        "follower.txt.abcdef", "log.css.Qw3rTy",           "Names.txt.a1b2c3",
        "vardolost.txt.Lo5tQ1"};
    // Each name misses the pattern in one way: no ending at all, an ending of three, four or seven
    // characters, a dash among the six, blanks in the channel name, or a base such as notes.txt or
    // bots.txt that is not among those replaced. Widening the pattern could delete a user's own
    // files.
    const std::vector<std::string> kept = {"Lumacast.INI",
                                           "vardofollower.txt",
                                           "vardochanges.txt",
                                           "vardolost.txt",
                                           "notes.txt.aB3dE9",
                                           "vardofollower.txt.abc",
                                           "vardofollower.txt.abcdefg",
                                           "Lumacast.INI.ab-def",
                                           "a b follower.txt.abcdef",
                                           "bots.txt.abcdef",
                                           "vardochanges.txt.bak1",
                                           "log.css",
                                           "Names.txt"};
    for (const auto& name : leftovers)
        tmp.write(name, "x");
    for (const auto& name : kept)
        tmp.write(name, "x");
    EXPECT_EQ(remove_leftover_temporaries(DataDir(tmp.dir())), leftovers.size());
    for (const auto& name : leftovers)
        EXPECT_FALSE(tmp.exists(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(tmp.exists(name)) << name;
}

TEST(DataDir, BuildsPathsAndRefusesUnsafeChannelNames) {
    DataDir dir("/data");
    // A folder given without a closing slash gets one.
    EXPECT_EQ(dir.file("Lumacast.INI"), "/data/Lumacast.INI");
    EXPECT_EQ(dir.channel_file("vardo", "follower.txt"), "/data/vardofollower.txt");
    EXPECT_EQ(dir.channel_file("", "follower.txt"), "/data/follower.txt");
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte, so the last name is two bytes long; as a plain C string
    // it would end at "a", an acceptable name.
    for (std::string_view bad : {"../etc"sv, "a/b"sv, ".."sv, "a\tb"sv, "a\0"sv})
        EXPECT_THROW(dir.channel_file(bad, "follower.txt"), std::invalid_argument) << bad;
    // The name is made of plain letters, so its length alone is refused, and with a different
    // exception than a bad channel name.
    EXPECT_THROW(dir.file(std::string(1100, 'x')), std::length_error);
}

} // namespace
} // namespace lc
