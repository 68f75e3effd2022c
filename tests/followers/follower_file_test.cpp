#include "followers/follower_file.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lc {
namespace {

// Whether a save or load failed, with its reason kept for the checks that follow.
bool failed(const Status& status, std::string& error) {
    error = status.error();
    return !status.ok();
}

using test::TempDir;

struct Row {
    std::string name;
    std::int64_t user_id;
    std::string comment;
    bool operator==(const Row&) const = default;
};

[[maybe_unused]] void PrintTo(const Row& r, std::ostream* os) {
    *os << "{\"" << r.name << "\", " << r.user_id << ", \"" << r.comment << "\"}";
}

std::vector<Row> rows(const foll_list& list) {
    std::vector<Row> out;
    for (const foll_entry& e : list)
        out.push_back({e.name, e.user_id, e.comment});
    return out;
}

foll_list make_list(const std::vector<Row>& entries) {
    foll_list list;
    for (const Row& r : entries)
        foll_create(list, r.name, r.user_id, r.comment);
    return list;
}

// Every file below `root`, relative to it.
std::vector<std::string> files_below(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        out.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FollowerFile, SaveThenLoadGivesTheSameList) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    const std::vector<Row> entries = {
        {"anna", 42, ""},
        {"Bob_2", -7, "met at the \xC3\xA4rger meetup"},
        {"anna", 43, "same name twice"},
        {"zed", 42, " blanks kept "},
        {std::string(255, 'n'), 2147483647, std::string(127, 'c')},
        {"min", -2147483647 - 1, ""},
    };
    ASSERT_TRUE(foll_save(make_list(entries), dir, "chan"));
    foll_list loaded;
    foll_create(loaded, "stale", 1, "");
    ASSERT_TRUE(foll_load(loaded, dir, "chan"));
    EXPECT_EQ(rows(loaded), entries);
    EXPECT_EQ(foll_find(loaded, "ANNA")->user_id, 42);
    EXPECT_EQ(foll_find_id(loaded, 42)->name, "anna");
    EXPECT_EQ(foll_find(loaded, "stale"), nullptr);
}

// 12,000 followers, with comments of every length up to 119 bytes: over 3 write blocks.
std::vector<Row> rows_over_several_blocks() {
    std::vector<Row> entries;
    for (int i = 0; i < 12000; ++i)
        entries.push_back({"user" + std::to_string(i), i + 1, std::string(i % 120, 'c')});
    return entries;
}

// A list of several write blocks comes back whole and in order (no line lost or doubled at
// a block's edge).
TEST(FollowerFile, ALargeListIsWrittenWhole) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    const std::vector<Row> entries = rows_over_several_blocks();
    ASSERT_TRUE(foll_save(make_list(entries), dir, "chan"));
    EXPECT_GT(tmp.read("chanfollower.txt").size(), 3u * (256u << 10));
    foll_list loaded;
    ASSERT_TRUE(foll_load(loaded, dir, "chan"));
    EXPECT_EQ(rows(loaded), entries);
}

// The text a download made as the list was filled is written as it is (over several blocks)
// when it holds every record; one that misses a record is passed over for the list.
TEST(FollowerFile, AMadeTextIsWrittenOnlyWhenItHoldsTheWholeList) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    const std::vector<Row> entries = rows_over_several_blocks();
    const foll_list list = make_list(entries);
    FollowerFileText made;
    for (const foll_entry& e : list) {
        foll_append_line(made.text, e);
        ++made.lines;
    }
    const std::string from_list = made.text;
    made.text[0] = 'U'; // tells the made text from the list's in the file
    ASSERT_TRUE(foll_save(list, dir, "chan", &made));
    EXPECT_EQ(tmp.read("chanfollower.txt"), made.text);
    --made.lines;
    ASSERT_TRUE(foll_save(list, dir, "chan", &made));
    EXPECT_EQ(tmp.read("chanfollower.txt"), from_list);
}

// A sync that found no change leaves the file alone instead of writing it again and waiting
// for the disk; any other text, even of the same size, replaces it.
TEST(FollowerFile, AMadeTextTheFileHoldsAlreadyIsNotWrittenAgain) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    const foll_list list = make_list(rows_over_several_blocks());
    FollowerFileText made;
    for (const foll_entry& e : list) {
        foll_append_line(made.text, e);
        ++made.lines;
    }
    const auto inode = [&tmp] {
        struct stat st {};
        return ::stat(tmp.file("chanfollower.txt").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    ASSERT_TRUE(foll_save(list, dir, "chan", &made));
    const auto first = inode();
    ASSERT_TRUE(foll_save(list, dir, "chan", &made));
    EXPECT_EQ(inode(), first) << "the same text again";

    made.text[made.text.size() / 2] ^= 1; // same size, another byte past the first block
    ASSERT_TRUE(foll_save(list, dir, "chan", &made));
    const auto second = inode();
    EXPECT_NE(second, first);
    EXPECT_EQ(tmp.read("chanfollower.txt"), made.text);

    // Without a made text (a large list's), the lines made from the list are compared.
    ASSERT_TRUE(foll_save(list, dir, "chan"));
    const auto third = inode();
    EXPECT_NE(third, second) << "the list's own text differs from the one written";
    ASSERT_TRUE(foll_save(list, dir, "chan"));
    EXPECT_EQ(inode(), third);
    const std::string list_text = tmp.read("chanfollower.txt");
    tmp.write("chanfollower.txt", list_text + "extra,1,,\n");
    ASSERT_TRUE(foll_save(list, dir, "chan"));
    EXPECT_EQ(tmp.read("chanfollower.txt"), list_text) << "a longer file is written again";
}

TEST(FollowerFile, LinesByteForByte) {
    TempDir tmp;
    ASSERT_TRUE(foll_save(make_list({{"anna", 42, ""}, {"bob", -7, "hi there"}, {"c", 0, "a,b"}}),
                          DataDir(tmp.dir()), "chan_1"));
    EXPECT_EQ(tmp.read("chan_1follower.txt"), "anna,42,,\nbob,-7,hi there,\nc,0,a,b,\n");
    // The temporary file of the replacement is gone.
    EXPECT_EQ(files_below(tmp.path()), std::vector<std::string>{"chan_1follower.txt"});
}

// Logins are the same in any letter case: "--channel VARDO" must find the comments that
// runs for "vardo" stored, and the files of an earlier version named "VARDO..." stay in use.
TEST(FollowerFile, TheChannelsLetterCaseNamesNoOtherFile) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    tmp.write("vardofollower.txt", "anna,42,likes cats,\n");
    foll_list list;
    ASSERT_TRUE(foll_load(list, dir, "VARDO"));
    ASSERT_EQ(rows(list), (std::vector<Row>{{"anna", 42, "likes cats"}}));
    ASSERT_TRUE(foll_save(make_list({{"anna", 42, "still"}}), dir, "Vardo"));
    EXPECT_EQ(tmp.read("vardofollower.txt"), "anna,42,still,\n");
    EXPECT_EQ(files_below(tmp.path()), std::vector<std::string>{"vardofollower.txt"});

    // Only a file in another case: that one is read and replaced.
    TempDir old;
    old.write("MixedCasefollower.txt", "bob,7,old note,\n");
    ASSERT_TRUE(foll_load(list, DataDir(old.dir()), "mixedcase"));
    EXPECT_EQ(rows(list), (std::vector<Row>{{"bob", 7, "old note"}}));
    ASSERT_TRUE(foll_save(make_list({{"bob", 7, "new note"}}), DataDir(old.dir()), "MIXEDCASE"));
    EXPECT_EQ(old.read("MixedCasefollower.txt"), "bob,7,new note,\n");
    EXPECT_EQ(files_below(old.path()), std::vector<std::string>{"MixedCasefollower.txt"});
}

TEST(FollowerFile, EmptyChannelNameNamesFollowerTxt) {
    TempDir tmp;
    ASSERT_TRUE(foll_save(make_list({{"anna", 1, ""}}), DataDir(tmp.dir()), ""));
    EXPECT_EQ(tmp.read("follower.txt"), "anna,1,,\n");
}

TEST(FollowerFile, LineBreaksInFieldsCannotSplitAnEntry) {
    TempDir tmp;
    foll_list list = make_list({{"anna", 1, ""}, {"bob", 2, ""}});
    foll_find(list, "anna")->comment = "two\n\nlines\r";
    ASSERT_TRUE(foll_save(list, DataDir(tmp.dir()), "c"));
    EXPECT_EQ(tmp.read("cfollower.txt"), "anna,1,two  lines ,\nbob,2,,\n");
}

TEST(FollowerFile, LoadReadsHandEditedLines) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<Row> expected;
    };
    const std::string ae = "\xC3\xA4";
    const Case cases[] = {
        // The program writes none of the next few; stopping at them would drop every
        // follower behind them from the file at the next save.
        {"empty lines and lines of blanks are passed over",
         "anna,42,,\n\n  \t\nbob,1,,\n\n",
         {{"anna", 42, ""}, {"bob", 1, ""}}},
        {"a line that starts with a NUL byte is passed over",
         std::string("anna,42,,\n\0junk,9,,\nbob,1,,\n", 28),
         {{"anna", 42, ""}, {"bob", 1, ""}}},
        {"CR alone ends a line",
         "anna,42,a,\rbob,1,b,\rcid,2,,",
         {{"anna", 42, "a"}, {"bob", 1, "b"}, {"cid", 2, ""}}},
        {"LF, CR LF and CR mixed",
         "a,1,,\r\nb,2,,\rc,3,,\nd,4,,\r\n",
         {{"a", 1, ""}, {"b", 2, ""}, {"c", 3, ""}, {"d", 4, ""}}},
        {"a byte-order mark in front is no part of the first name",
         "\xEF\xBB\xBF"
         "anna,42,,\nbob,1,,\n",
         {{"anna", 42, ""}, {"bob", 1, ""}}},
        {"marks in front of the first follower all go, also behind a blank line",
         "\xEF\xBB\xBF\n\xEF\xBB\xBF\xEF\xBB\xBF"
         "anna,42,,\n",
         {{"anna", 42, ""}}},
        {"a byte-order mark further on stays",
         "anna,42,,\n\xEF\xBB\xBF"
         "bob,1,,\n",
         {{"anna", 42, ""},
          {"\xEF\xBB\xBF"
           "bob",
           1, ""}}},
        {"a comma in a comment cuts it", "anna,42,a,b,\n", {{"anna", 42, "a"}}},
        {"text after the third comma is ignored", "anna,42,c,rest\n", {{"anna", 42, "c"}}},
        {"blanks before the id are skipped", "anna, \t42,x,\n", {{"anna", 42, "x"}}},
        {"spaces in names and comments stay", " an na ,7, so me ,\n", {{" an na ", 7, " so me "}}},
        {"no id digits give 0", "anna,abc,,\nbob,-12x,,\n", {{"anna", 0, ""}, {"bob", -12, ""}}},
        {"CR LF lines and a last line without LF",
         "anna,42,hi,\r\nbob,1,,",
         {{"anna", 42, "hi"}, {"bob", 1, ""}}},
        {"missing commas leave later fields empty, not those of the line before",
         "bob,7,note,\nanna\ncid,5\ndan,6,c\n",
         {{"bob", 7, "note"}, {"anna", 0, ""}, {"cid", 5, ""}, {"dan", 6, "c"}}},
        {"a leading comma gives an empty name and reading goes on",
         ",5,x,\nbob,6,,\n",
         {{"", 5, "x"}, {"bob", 6, ""}}},
        {"over-long fields are cut between characters",
         std::string(254, 'n') + ae + ",1," + std::string(126, 'c') + ae + ",\n",
         {{std::string(254, 'n'), 1, std::string(126, 'c')}}},
        {"an over-long line is cut and the next line read",
         std::string(1100, 'n') + ",5,c,\nbob,1,,\n",
         {{std::string(255, 'n'), 0, ""}, {"bob", 1, ""}}},
        {"duplicates stay in file order", "a,1,,\nA,1,,\n", {{"a", 1, ""}, {"A", 1, ""}}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        tmp.write("chanfollower.txt", c.content);
        foll_list list;
        EXPECT_TRUE(foll_load(list, DataDir(tmp.dir()), "chan")) << c.what;
        EXPECT_EQ(rows(list), c.expected) << c.what;
        // Names are indexed where a line has no id (a download then looks such followers up
        // by name), and found either way.
        EXPECT_EQ(list.names_indexed(), list.count_without_id() > 0) << c.what;
        for (const foll_entry& e : list)
            EXPECT_NE(foll_find(list, e.name), nullptr) << c.what << ": " << e.name;
    }
}

// What the reader passes over never costs a follower at the next save: a list of 120 with a
// blank line, a NUL-led line and CR-only line ends in it is saved back whole, comments and all.
TEST(FollowerFile, AStrayLineLosesNoFollowerAtTheNextSave) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    std::string content;
    std::string expected;
    for (int i = 1; i <= 120; ++i) {
        const std::string line =
            "f" + std::to_string(i) + "," + std::to_string(i) + ",note " + std::to_string(i) + ",";
        content += line + (i > 100 ? "\r" : "\n");
        expected += line + "\n";
        if (i == 50)
            content += "\n";
        if (i == 70)
            content += std::string("\0\n", 2);
    }
    tmp.write("vardofollower.txt", content);
    foll_list list;
    ASSERT_TRUE(foll_load(list, dir, "vardo"));
    EXPECT_EQ(list.count(), 120u);
    ASSERT_TRUE(foll_save(list, dir, "vardo"));
    EXPECT_EQ(tmp.read("vardofollower.txt"), expected);
}

TEST(FollowerFile, SavingAnEmptyListLeavesTheFileAlone) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    EXPECT_TRUE(foll_save(foll_list{}, dir, "chan"));
    EXPECT_FALSE(tmp.exists("chanfollower.txt"));

    const std::string content = "anna,42,kept\r\nno final line feed";
    tmp.write("chanfollower.txt", content);
    struct stat before {};
    ASSERT_EQ(::stat(tmp.file("chanfollower.txt").c_str(), &before), 0);
    EXPECT_TRUE(foll_save(foll_list{}, dir, "chan"));
    struct stat after {};
    ASSERT_EQ(::stat(tmp.file("chanfollower.txt").c_str(), &after), 0);
    EXPECT_EQ(tmp.read("chanfollower.txt"), content);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(FollowerFile, AFileHeldByAnotherCopyIsNeitherReadNorWritten) {
    TempDir tmp;
    const DataDir dir(tmp.dir());
    tmp.write("chanfollower.txt", "anna,42,,\n");
    const File other = File::open_unshared(tmp.file("chanfollower.txt"), File::Mode::OpenExisting);
    ASSERT_TRUE(other.is_open());

    std::string error;
    EXPECT_TRUE(failed(foll_save(make_list({{"bob", 1, ""}}), dir, "chan"), error));
    EXPECT_NE(error.find("chanfollower.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("another running copy"), std::string::npos) << error;
    EXPECT_EQ(tmp.read("chanfollower.txt"), "anna,42,,\n");

    foll_list list = make_list({{"stale", 1, ""}});
    error.clear();
    EXPECT_TRUE(failed(foll_load(list, dir, "chan"), error));
    EXPECT_NE(error.find("another running copy"), std::string::npos) << error;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(foll_find(list, "stale"), nullptr);
}

// A file that cannot be opened for another reason than a second copy is no other copy's
// doing; the message gives the system's reason. (A folder in the file's place fails the
// same way for root, who reads files without read permission.)
TEST(FollowerFile, AFileThatCannotBeOpenedIsReportedByItsReason) {
    TempDir tmp;
    std::filesystem::create_directory(tmp.path() / "chanfollower.txt");
    foll_list list = make_list({{"stale", 1, ""}});
    std::string error;
    EXPECT_TRUE(failed(foll_load(list, DataDir(tmp.dir()), "chan"), error));
    EXPECT_TRUE(list.empty());
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_EQ(error.find("another running copy"), std::string::npos) << error;
    EXPECT_TRUE(failed(foll_save(make_list({{"bob", 1, ""}}), DataDir(tmp.dir()), "chan"), error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "chanfollower.txt"));
}

TEST(FollowerFile, FailedReplacementKeepsTheOldFile) {
    if (test::running_as_root())
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir tmp;
    tmp.write("chanfollower.txt", "anna,42,,\n");
    ::chmod(tmp.path().c_str(), 0555); // the file stays writable, its folder does not
    std::string error;
    EXPECT_TRUE(failed(foll_save(make_list({{"bob", 1, ""}}), DataDir(tmp.dir()), "chan"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(tmp.read("chanfollower.txt"), "anna,42,,\n");
}

TEST(FollowerFile, LoadingAMissingFileCreatesItEmpty) {
    TempDir tmp;
    foll_list list = make_list({{"stale", 1, ""}});
    EXPECT_TRUE(foll_load(list, DataDir(tmp.dir()), "newchan"));
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(tmp.exists("newchanfollower.txt"));
    EXPECT_EQ(tmp.read("newchanfollower.txt"), "");
}

TEST(FollowerFile, UnsafeChannelNamesAreRefusedBeforeAnyFileIsMade) {
    TempDir tmp;
    std::filesystem::create_directory(tmp.path() / "data");
    const DataDir dir(tmp.file("data"));
    for (const char* channel : {"../x", "a/b", "/x", "a b", "x\nY"}) {
        foll_list list;
        EXPECT_THROW((void)foll_load(list, dir, channel), std::invalid_argument) << channel;
        EXPECT_THROW((void)foll_save(make_list({{"anna", 1, ""}}), dir, channel),
                     std::invalid_argument)
            << channel;
    }
    EXPECT_EQ(files_below(tmp.path()), std::vector<std::string>{"data"});
}

} // namespace
} // namespace lc
