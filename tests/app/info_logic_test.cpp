/*
 * Checks the logic behind the info window: reading the tail of the change log, looking up a
 * follower by name, storing a comment, and filtering what is typed into the comment box. The log,
 * lookup and box tests call functions on local data. The comment tests share a fixture that builds
 * a whole MainState on recording fakes and a temporary folder, then compare three places after a
 * store: the list in memory, the follower file, and the saved list. Several of them first bring
 * the state into a condition that must refuse the store, and check that the file keeps its bytes.
 */
#include "app/main/info_logic.h"
#include "app/main/main_state.h"
#include "followers/follower_file.h"
#include "recorders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

using test::Log;
using test::RecordingShell;
using test::RecordingStages;
using test::RecordingView;
using test::TempDir;

// Whether `s` is whole UTF-8: no stray continuation byte, no sequence cut short.
bool whole_utf8(std::string_view s) {
    // Walks from character to character by the length each lead byte announces. A continuation
    // byte in lead position would fall through to length 2, so the check after it has to reject it
    // by its top bits.
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead & 0xC0) == 0x80 || i + len > s.size())
            return false;
        // Indexing ahead is within bounds here because a sequence reaching past the end has
        // already returned false.
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// The newest changes are the ones a streamer looks for: a log past the limit shows its last
// lines, from the start of a line.
TEST(InfoChangeLog, ShowsTheNewestWholeLinesWhereverTheFileStands) {
    TempDir tmp;
    struct Case {
        const char* what;
        std::string content;
        std::string shown;
    };
    // One unbroken line that fills the limit exactly; the cases below add or remove a single byte
    // around it to test both sides of the boundary.
    const std::string full(kChangesShownMaxBytes, 'x');
    const std::string line = "Sunday 07.03.2027: New Follower anna,42\n";
    // As many whole 40-byte lines as the limit holds. With "newest line\n" (12 bytes) behind them
    // they no longer all fit, so the expected text keeps (limit - 12) / 40 of them, rounded down.
    const std::string tail = repeat(line, kChangesShownMaxBytes / line.size());
    // Whether the first line in the window is whole depends on the byte before it. In the case
    // with "old\n", the last limit bytes begin right after a line feed, so nothing of them may be
    // dropped. With "y" in front of the full line there is no line start inside the window, and
    // the result is empty. The last case passes its length, 7, because a plain literal would end
    // at the zero byte.
    const Case cases[] = {
        {"empty log", "", ""},
        {"short log", line, line},
        {"exactly the limit", full, full},
        {"over the limit: the newest lines", "oldest line\n" + tail + "newest line\n",
         tail.substr(tail.size() - (kChangesShownMaxBytes - 12) / line.size() * line.size()) +
             "newest line\n"},
        {"a line ends right before the limit: it is left out, the rest shown whole",
         "old\n" + line + full.substr(0, kChangesShownMaxBytes - 1) + "\n",
         full.substr(0, kChangesShownMaxBytes - 1) + "\n"},
        {"one line longer than the limit shows nothing cut", "y" + full, ""},
        {"bytes that are no UTF-8 pass as they are", std::string("a\xff\xfe\0b\nc", 7),
         std::string("a\xff\xfe\0b\nc", 7)},
    };
    for (const Case& c : cases) {
        tmp.write("log.txt", c.content);
        File log = File::open_unshared(tmp.file("log.txt"), File::Mode::OpenExisting);
        ASSERT_TRUE(log.is_open());
        log.seek_end(); // where the change detection leaves it
        const std::string shown = read_change_log(log);
        EXPECT_LE(shown.size(), kChangesShownMaxBytes) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
        // The first read has moved the file position, so a second one gives the same text only if
        // the reader positions itself.
        EXPECT_EQ(read_change_log(log), c.shown) << c.what << ", read again";
    }
    File closed;
    EXPECT_EQ(read_change_log(closed), "");
}

// Two entries differ only in letter case, and the earlier one in the list must win. The misses
// include an empty name and "bob_", a mere prefix of a stored name, so a partial match would fail
// here.
TEST(InfoFollower, FoundByNameInAnyLetterCaseElseAllEmpty) {
    foll_list list;
    foll_create(list, "anna", 42, "");
    foll_create(list, "Bob_2", -7, "likes cats");
    foll_create(list, "bob_2", 8, "the second of that name");

    const FollowerInfo bob = follower_info(list, "BOB_2");
    EXPECT_EQ(bob.name, "Bob_2");
    EXPECT_EQ(bob.id, "-7");
    EXPECT_EQ(bob.comment, "likes cats");

    for (const char* gone : {"carl", "", "bob_"}) {
        const FollowerInfo none = follower_info(list, gone);
        EXPECT_EQ(none.name, "") << gone;
        EXPECT_EQ(none.id, "") << gone;
        EXPECT_EQ(none.comment, "") << gone;
    }
}

// A state with two followers in memory, no follower file yet, and a saved list with different
// content. Members are destroyed in reverse order, so the state goes before the view, shell and
// log that it was built with.
class StoreComment : public ::testing::Test {
protected:
    TempDir tmp;
    Log log;
    RecordingView view{log};
    RecordingShell shell;
    RecordingStages* stages = nullptr;
    std::unique_ptr<MainState> state;

    void SetUp() override {
        auto owned = std::make_unique<RecordingStages>(log);
        // Taken before the move below empties the owning pointer. The state's services own the
        // object from then on, so this pointer is good only as long as the state lives.
        stages = owned.get();
        Options options;
        options.api = ApiKind::V5; // the fake client answers the first API's paths
        options.data_dir = tmp.dir();
        state = std::make_unique<MainState>(
            MainState::Services{view, shell, std::move(owned), "help@example.org"}, options,
            "/opt/lumacast/lumacast");
        state->sync.channel_name = "chan";
        foll_create(state->sync.current_followers, "anna", 42, "");
        foll_create(state->sync.current_followers, "bob", 7, "old");
        // An entry found in neither the current list nor any file, so a test can tell a saved list
        // that was read back from one left alone.
        foll_create(state->sync.saved_followers, "was_saved", 1, "before");
        state->sync.followers_complete = true; // as after a download that ended
    }
    std::string file() const { return tmp.read("chanfollower.txt"); }
    std::string saved() const {
        std::string out;
        for (const foll_entry& e : state->sync.saved_followers)
            out += e.name + "," + e.comment + ";";
        return out;
    }
};

TEST_F(StoreComment, StoresInTheListTheFileAndReadsTheSavedListBack) {
    const CommentStoreResult r = store_comment(*state, "BOB", "new note");
    EXPECT_EQ(r.outcome, CommentStored::Stored);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(foll_find(state->sync.current_followers, "bob")->comment, "new note");
    EXPECT_EQ(file(), "anna,42,,\nbob,7,new note,\n");
    // The entry "was_saved" is gone and both current followers are there: the list was replaced by
    // the file's content, not added to.
    EXPECT_EQ(saved(), "anna,;bob,new note;");
}

TEST_F(StoreComment, NameNotInTheListChangesNothing) {
    for (const char* name : {"", "carl"}) {
        const CommentStoreResult r = store_comment(*state, name, "note");
        EXPECT_EQ(r.outcome, CommentStored::NoFollower) << name;
    }
    EXPECT_FALSE(tmp.exists("chanfollower.txt"));
    EXPECT_EQ(saved(), "was_saved,before;");
    EXPECT_EQ(foll_find(state->sync.current_followers, "bob")->comment, "old");
}

TEST_F(StoreComment, FileHeldElsewhereKeepsTheCommentInMemoryAndSaysSo) {
    tmp.write("chanfollower.txt", "bob,7,old,\n");
    // Has to stay in scope until the store has run, since the unshared open is what keeps the
    // program from writing the file.
    const File other_copy =
        File::open_unshared(tmp.file("chanfollower.txt"), File::Mode::OpenExisting);
    ASSERT_TRUE(other_copy.is_open());

    const CommentStoreResult r = store_comment(*state, "bob", "not lost");
    EXPECT_EQ(r.outcome, CommentStored::NotInFile);
    // The message must carry both the name and the typed text, so the user can still recover a
    // comment that reached no file.
    EXPECT_NE(r.message.find("bob"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("not lost"), std::string::npos) << r.message;
    EXPECT_EQ(foll_find(state->sync.current_followers, "bob")->comment, "not lost");
    EXPECT_EQ(file(), "bob,7,old,\n");
    EXPECT_EQ(saved(), "was_saved,before;"); // not emptied by a read that cannot happen
}

TEST_F(StoreComment, CommentIsCutToTheFieldWithoutSplittingACharacter) {
    const std::string long_comment = repeat("\xc3\xa9", 70); // 140 bytes of "é"
    EXPECT_EQ(store_comment(*state, "anna", long_comment).outcome, CommentStored::Stored);
    // The limit is 127 bytes: 63 characters take 126, and the 64th would need bytes 127 and 128,
    // so it is left out whole.
    EXPECT_EQ(foll_find(state->sync.current_followers, "anna")->comment, repeat("\xc3\xa9", 63));
}

TEST_F(StoreComment, NothingIsStoredWhileTheStartUpSequenceFillsTheList) {
    CommentStoreResult during;
    // The hook runs inside INIT, which lets the test try to store a comment in the middle of the
    // sequence.
    stages->on_stage = [&](const std::string& stage, MainState& s) {
        if (stage == "getfollowers")
            during = store_comment(s, "bob", "too early");
    };
    state->INIT();
    EXPECT_EQ(during.outcome, CommentStored::Busy);
    EXPECT_FALSE(during.message.empty());
    EXPECT_FALSE(tmp.exists("chanfollower.txt"));
    EXPECT_EQ(foll_find(state->sync.current_followers, "bob")->comment, "old");
}

// After a Refresh whose download failed at page 2, current_followers holds page 1 only; one
// SAVE would replace the whole follower file with it, and every other comment would be gone.
TEST_F(StoreComment, NothingIsStoredFromAListWhoseDownloadFailed) {
    const std::string whole = "anna,42,,\nbob,7,old,\ncarl,9,keep me,\n";
    tmp.write("chanfollower.txt", whole);
    stages->download_results = {1, 1, 1}; // every attempt fails
    // Stays installed for both INIT calls, so the list holds anna alone each time. What admits the
    // second store is therefore the result of the download, not the length of the list.
    stages->on_stage = [](const std::string& stage, MainState& s) {
        if (stage == "getfollowers") {
            foll_clr(s.sync.current_followers);
            foll_create(s.sync.current_followers, "anna", 42, ""); // page 1 of the list
        }
    };
    ASSERT_EQ(state->INIT(), InitResult::Incomplete);
    const CommentStoreResult r = store_comment(*state, "anna", "new note");
    EXPECT_EQ(r.outcome, CommentStored::Incomplete);
    EXPECT_NE(r.message.find("Refresh"), std::string::npos) << r.message;
    EXPECT_EQ(file(), whole);
    EXPECT_EQ(foll_find(state->sync.current_followers, "anna")->comment, "");

    // A download that ends makes the list whole again.
    stages->download_results = {0};
    ASSERT_EQ(state->INIT(), InitResult::Completed);
    EXPECT_EQ(store_comment(*state, "anna", "new note").outcome, CommentStored::Stored);
}

// A follower file that could not be read at start (another program held it) is never
// written by that run: the list in memory carries none of its comments.
TEST_F(StoreComment, AFollowerFileNotReadAtStartIsNotOverwritten) {
    const std::string held = "bob,7,a comment the run never read,\n";
    tmp.write("chanfollower.txt", held);
    // Nothing really holds the file in this test, so a write would succeed; this recorded reason
    // alone has to prevent it.
    state->sync.follower_file_unreadable = "another running copy of Lumacast holds it";
    const CommentStoreResult r = store_comment(*state, "bob", "typed now");
    EXPECT_EQ(r.outcome, CommentStored::NotInFile);
    EXPECT_NE(r.message.find("could not be read"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("typed now"), std::string::npos) << r.message;
    EXPECT_EQ(file(), held);
}

TEST(CommentBox, DropsRefusedCharactersAndCutsWhatAnEditBringsInAtWholeCharacters) {
    const std::string a60 = std::string(60, 'a');
    const std::string b60 = std::string(60, 'b');
    const std::string e = "\xc3\xa9";             // é, 2 bytes
    const std::string emoji = "\xf0\x9f\x98\x80"; // 4 bytes
    struct Case {
        const char* what;
        std::string accepted;
        std::string edited;
        // Cursors count bytes, not characters, and stand behind what the edit brought in.
        std::size_t cursor;
        std::string text;
        std::size_t text_cursor;
        bool refused = false; // said: a refused character was left out
        bool cut = false;     // said: the limit cut the text
    };
    // Room is what the limit of 127 leaves beside the old text. In the paste inside, 120 old bytes
    // leave 7, enough for three 2-byte characters, so the text has 126 bytes and the cursor stands
    // at 60 + 6 = 66. For "aa" becoming "aaa", only the cursor tells which letter is new. In the
    // replaced character both versions start with the same byte, so comparing byte by byte would
    // place the change in the middle of a character.
    const Case cases[] = {
        {"typing", "ab", "abc", 3, "abc", 3, false, false},
        {"comma typed at the end", "ab", "ab,", 3, "ab", 2, true},
        {"comma typed inside", "ab", "a,b", 2, "ab", 1, true},
        {"pasted commas and line breaks", "", std::string("x,y\r\nz\0w", 8), 8, "xyzw", 4, true},
        {"deleting", "abc", "ac", 1, "ac", 1},
        {"one character replaced by another of its lead byte", e, "\xc3\xa8", 2, "\xc3\xa8", 2},
        {"insert among equal characters keeps the cursor", "aa", "aaa", 1, "aaa", 1},
        {"paste over the limit at the end", std::string(125, 'a'), std::string(125, 'a') + e + e,
         129, std::string(125, 'a') + e, 127, false, true},
        {"paste over the limit inside keeps the tail", a60 + b60, a60 + repeat(e, 5) + b60, 70,
         a60 + repeat(e, 3) + b60, 66, false, true},
        {"a 4-byte character that does not fit", std::string(124, 'a'),
         std::string(124, 'a') + emoji, 128, std::string(124, 'a'), 124, false, true},
        {"typing at the limit", std::string(127, 'a'), std::string(127, 'a') + "b", 128,
         std::string(127, 'a'), 127, false, true},
        {"long text set at once", "", std::string(200, 'a'), 200, std::string(127, 'a'), 127, false,
         true},
        {"an old text over the limit is cut too", std::string(130, 'a'),
         std::string(130, 'a') + "b", 131, std::string(127, 'a'), 127, false, true},
    };
    for (const Case& c : cases) {
        const CommentEdit r = filter_comment_edit(c.accepted, c.edited, c.cursor);
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.cursor, c.text_cursor) << c.what;
        EXPECT_EQ(r.refused_dropped, c.refused) << c.what;
        EXPECT_EQ(r.cut, c.cut) << c.what;
    }
}

TEST(CommentBox, AnyInsertAnywhereStaysWholeWithinTheLimitAndKeepsTheOldText) {
    const std::string before = repeat("\xc3\xa4", 60); // 120 bytes of "ä"
    const std::string inserts[] = {"x,y", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
                                   "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\n", "1234567890"};
    for (const std::string& insert : inserts) {
        // Steps of 2 keep each insertion point between characters, from the very start to the very
        // end of the text.
        for (std::size_t at = 0; at <= before.size(); at += 2) {
            const std::string edited = before.substr(0, at) + insert + before.substr(at);
            const CommentEdit r = filter_comment_edit(before, edited, at + insert.size());
            const std::string where = insert + " at " + std::to_string(at);
            // The old text leaves 7 bytes, so of the inserts two 3-byte characters, one 4-byte
            // character or seven digits can stay, and the lone line feed leaves nothing.
            EXPECT_LE(r.text.size(), kFollCommentMaxBytes) << where;
            EXPECT_TRUE(whole_utf8(r.text)) << where;
            // The explicit length 4 puts the zero byte into the set of refused characters.
            EXPECT_EQ(r.text.find_first_of(std::string(",\n\r\0", 4)), std::string::npos) << where;
            EXPECT_EQ(r.text.substr(0, at), before.substr(0, at)) << where;
            EXPECT_EQ(r.text.substr(r.text.size() - (before.size() - at)), before.substr(at))
                << where;
            // The cursor ends up right before the old tail: "x,y" inserted at 10 gives 122 bytes
            // with a tail of 110, so it stands at 12.
            EXPECT_EQ(r.cursor, r.text.size() - (before.size() - at)) << where;
        }
    }
}

} // namespace
} // namespace lc
