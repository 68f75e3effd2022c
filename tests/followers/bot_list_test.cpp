/*
 * Checks the list of bot names and how bots.txt replaces it. A new BotList holds built-in names; a
 * successful read_bot_file() swaps them all for the file's lines, even when that leaves none,
 * while a failed one returns false and changes nothing. The file tests write into a temporary
 * folder of their own and reach it through DataDir.
 */
#include "followers/bot_list.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <vector>

namespace lc {
namespace {

using test::TempDir;

TEST(BotList, StartsWithTheBuiltInNamesOwnNicknameFourth) {
    BotList bots;
    // Stops the test on a wrong count, so that index 3 below, the fourth name, is in range.
    ASSERT_EQ(bots.count(), 17u);
    EXPECT_EQ(bots.entries()[3], "Glow_Meter");
    EXPECT_TRUE(bots.contains("glow_meter"));
    EXPECT_TRUE(bots.contains("NIGHTBOT"));
    EXPECT_FALSE(bots.contains("nightbot "));
}

TEST(BotFile, ReplacesTheListUpToTheFirstEmptyLine) {
    struct Case {
        const char* title;
        const char* content;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"empty first line", "\nbot1\n", {}},
        {"empty line ends the list", "bot1\n\nbot2\n", {"bot1"}},
        {"CRLF like LF, last line without LF", "bot1\r\nBot2\r\nbot3", {"bot1", "Bot2", "bot3"}},
        {"trailing blank kept, duplicates kept", "bot1 \nbot1\nBOT1\n", {"bot1 ", "bot1", "BOT1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir tmp;
        tmp.write("bots.txt", c.content);
        // A new list for each case starts with the built-in names, so an empty result proves that
        // they were removed.
        BotList bots;
        EXPECT_TRUE(read_bot_file(bots, DataDir(tmp.dir())));
        EXPECT_EQ(bots.entries(), c.entries);
    }
}

TEST(BotFile, LookupIgnoresCaseButNotBlanks) {
    TempDir tmp;
    tmp.write("bots.txt", "Bot1\nspacey \n");
    BotList bots;
    ASSERT_TRUE(read_bot_file(bots, DataDir(tmp.dir())));
    EXPECT_TRUE(bots.contains("bot1"));
    EXPECT_TRUE(bots.contains("BOT1"));
    EXPECT_FALSE(bots.contains("spacey"));
    EXPECT_FALSE(bots.contains("Nightbot")); // the built-in names are gone
}

TEST(BotFile, MissingOrLockedFileKeepsTheLastEntries) {
    TempDir tmp;
    DataDir dir(tmp.dir());
    BotList bots;
    EXPECT_FALSE(read_bot_file(bots, dir)); // missing: built-in names stay, nothing created
    EXPECT_EQ(bots.count(), 17u);
    EXPECT_FALSE(tmp.exists("bots.txt"));

    tmp.write("bots.txt", "bot1\n");
    ASSERT_TRUE(read_bot_file(bots, dir));
    std::filesystem::remove(tmp.file("bots.txt"));
    EXPECT_FALSE(read_bot_file(bots, dir)); // deleted: the last read's entries stay
    EXPECT_EQ(bots.entries(), std::vector<std::string>{"bot1"});

    // The content differs from the last read, so finding "bot1" afterwards shows that the held
    // file was not taken in.
    tmp.write("bots.txt", "bot2\n");
    // The handle must stay open across the read below, since it is what keeps the file locked.
    File held = File::open_unshared(tmp.file("bots.txt"), File::Mode::OpenExisting);
    ASSERT_TRUE(held.is_open());
    EXPECT_FALSE(read_bot_file(bots, dir)); // held by another copy: like a missing file
    EXPECT_EQ(bots.entries(), std::vector<std::string>{"bot1"});
}

} // namespace
} // namespace lc
