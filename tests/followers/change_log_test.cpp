#include "followers/change_log.h"
#include "followers/follower_file.h"
#include "support/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lc {
namespace {

using test::TempDir;

struct Follower {
    const char* name;
    std::int64_t id;
};

foll_list make_list(std::initializer_list<Follower> followers) {
    foll_list list;
    for (const auto& f : followers)
        foll_create(list, f.name, f.id, "");
    return list;
}

// Each line is dated "D" so the expected logs read plainly.
const DateSource kDate = [] {
    return std::string("D");
};

struct CompareCase {
    const char* title;
    std::initializer_list<Follower> saved;
    std::initializer_list<Follower> current;
    const char* log;
};

TEST(CompareAndLog, WritesLostRenamedThenNewLines) {
    const CompareCase cases[] = {
        {"first run: nothing saved yet", {}, {{"anna", 1}}, ""},
        {"nothing downloaded", {{"anna", 1}}, {}, ""},
        {"identical lists", {{"anna", 1}, {"bob", 2}}, {{"anna", 1}, {"bob", 2}}, ""},
        {"renamed keeps its id",
         {{"anna", 1}},
         {{"anna_b", 1}},
         "D: Follower anna renamed to anna_b\n"},
        {"a change of case alone is a rename",
         {{"anna", 1}},
         {{"Anna", 1}},
         "D: Follower anna renamed to Anna\n"},
        {"one each, different ids",
         {{"anna", 1}},
         {{"bob", 2}},
         "D: Follower lost anna,1\nD: New Follower bob,2\n"},
        {"lost and renamed in saved order, then new in current order",
         {{"c", 3}, {"a", 1}, {"b", 2}, {"d", -4}},
         {{"z", 9}, {"b2", 2}, {"y", 8}, {"c", 3}},
         "D: Follower lost a,1\nD: Follower b renamed to b2\nD: Follower lost d,-4\n"
         "D: New Follower z,9\nD: New Follower y,8\n"},
        {"ids of 17 to 19 digits are written whole",
         {{"old", 10000000000000000}},
         {{"big", 9223372036854775807}},
         "D: Follower lost old,10000000000000000\nD: New Follower big,9223372036854775807\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir tmp;
        tmp.write("vardochanges.txt", "earlier line\n");
        tmp.write("vardofollower.txt", "kept,5,,\n");
        const foll_list saved = make_list(c.saved);
        const foll_list current = make_list(c.current);
        File log;
        EXPECT_TRUE(compare_and_log(log, DataDir(tmp.dir()), "vardo", saved, current, kDate));
        EXPECT_TRUE(log.is_open());
        EXPECT_EQ(tmp.read("vardochanges.txt"), std::string("earlier line\n") + c.log);

        // The follower file now holds the downloaded list; an empty list leaves it alone.
        foll_list stored;
        ASSERT_TRUE(foll_load(stored, DataDir(tmp.dir()), "vardo"));
        if (current.empty()) {
            EXPECT_EQ(tmp.read("vardofollower.txt"), "kept,5,,\n");
        } else {
            ASSERT_EQ(stored.count(), current.count());
            auto it = stored.begin();
            for (const foll_entry& e : current) {
                EXPECT_EQ(it->name, e.name);
                EXPECT_EQ(it->user_id, e.user_id);
                ++it;
            }
        }
    }
}

TEST(CompareAndLog, KeepsTheLogOpenAndUnsharedUntilTheNextRun) {
    TempDir tmp;
    DataDir dir(tmp.dir());
    File log;
    const foll_list saved = make_list({{"anna", 1}});
    const foll_list current = make_list({{"bob", 2}});
    ASSERT_TRUE(compare_and_log(log, dir, "vardo", saved, current, kDate));
    // Another running copy cannot open the log meanwhile.
    EXPECT_FALSE(
        File::open_unshared(tmp.file("vardochanges.txt"), File::Mode::OpenOrCreate).is_open());
    // A second run (Refresh) for another channel closes the first log and opens its own.
    ASSERT_TRUE(compare_and_log(log, dir, "other", current, saved, kDate));
    EXPECT_TRUE(
        File::open_unshared(tmp.file("vardochanges.txt"), File::Mode::OpenOrCreate).is_open());
    EXPECT_EQ(tmp.read("otherchanges.txt"), "D: Follower lost bob,2\nD: New Follower anna,1\n");
}

// A write() appending to a file can be cut short: by a kill while the kernel copies it across
// a page boundary, by a full disk. The lines of a comparison must reach the log whole or not
// at all. A file size limit cuts writes at a chosen size, so a child process under such a
// limit shows what such a cut leaves behind.
TEST(CompareAndLog, LinesReachTheLogWholeOrNotAtAll) {
    const std::string earlier = "Monday 01.03.2027: New Follower anna,1\n";
    const std::string old_list = "anna,1,,\nbob,2,,\n";
    const std::string new_list = "carl,3,,\ndora,4,,\nemil,5,,\nfritz,6,,\n";
    const std::string lines = "D: Follower lost anna,1\nD: Follower lost bob,2\n"
                              "D: New Follower carl,3\nD: New Follower dora,4\n"
                              "D: New Follower emil,5\nD: New Follower fritz,6\n";
    const foll_list saved = make_list({{"anna", 1}, {"bob", 2}});
    const foll_list current = make_list({{"carl", 3}, {"dora", 4}, {"emil", 5}, {"fritz", 6}});
    struct Case {
        std::size_t room; // bytes a file may grow beyond the log's earlier size
        bool fits;
    };
    for (const Case c : {Case{1, false}, Case{30, false}, Case{lines.size() - 1, false},
                         Case{lines.size(), true}}) {
        SCOPED_TRACE(c.room);
        TempDir tmp;
        tmp.write("vardochanges.txt", earlier);
        tmp.write("vardofollower.txt", old_list);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writes past the limit fail (EFBIG) instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = earlier.size() + c.room;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(2);
            File log;
            const SyncResult r =
                compare_and_log(log, DataDir(tmp.dir()), "vardo", saved, current, kDate);
            ::_exit(10 + static_cast<int>(r.outcome));
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status),
                  10 + static_cast<int>(c.fits ? SyncOutcome::Saved : SyncOutcome::LogNotWritten));
        EXPECT_EQ(tmp.read("vardochanges.txt"), c.fits ? earlier + lines : earlier);
        // Lines that did not reach the log keep the old list, so the next run finds the
        // same changes again instead of losing them.
        EXPECT_EQ(tmp.read("vardofollower.txt"), c.fits ? new_list : old_list);
        // A replacement that failed leaves no temporary file behind.
        const auto files = std::distance(std::filesystem::directory_iterator(tmp.path()),
                                         std::filesystem::directory_iterator());
        EXPECT_EQ(files, 2);
    }
}

// The change log and the follower file change together or not at all: a change is found by
// comparing with the follower file, so a list stored without its lines loses them for good,
// and lines kept without their list are logged again by the next run.
TEST(CompareAndLog, TheTwoFilesChangeTogetherOrNotAtAll) {
    const std::string earlier = "D: New Follower anna,1\n";
    const std::string old_list = "anna,1,note,\n";
    const foll_list saved = make_list({{"anna", 1}});
    const foll_list current = make_list({{"bob", 2}});
    struct Case {
        const char* held; // the file a second running copy holds
        SyncOutcome outcome;
    };
    for (const Case c : {Case{"vardochanges.txt", SyncOutcome::LogNotWritten},
                         Case{"vardofollower.txt", SyncOutcome::ListNotSaved}}) {
        SCOPED_TRACE(c.held);
        TempDir tmp;
        tmp.write("vardochanges.txt", earlier);
        tmp.write("vardofollower.txt", old_list);
        File other = File::open_unshared(tmp.file(c.held), File::Mode::OpenExisting);
        ASSERT_TRUE(other.is_open());
        File log;
        const SyncResult r =
            compare_and_log(log, DataDir(tmp.dir()), "vardo", saved, current, kDate);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(r);
        EXPECT_NE(r.error.find(c.held), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("another running copy"), std::string::npos) << r.error;
        other.close();
        EXPECT_EQ(tmp.read("vardochanges.txt"), earlier);
        EXPECT_EQ(tmp.read("vardofollower.txt"), old_list);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                                std::filesystem::directory_iterator()),
                  2);
    }
}

// A run killed after its lines reached the log but before its list was stored leaves the old
// list: the next run finds the same changes, and must not log them a second time.
TEST(CompareAndLog, ARunCutShortBeforeTheSaveIsNotLoggedTwice) {
    TempDir tmp;
    const std::string cut_run = "Mon 01.03.2027: Follower lost anna,1\n"
                                "Mon 01.03.2027: New Follower bob,2\n";
    tmp.write("vardochanges.txt", "Sun 28.02.2027: New Follower anna,1\n" + cut_run);
    tmp.write("vardofollower.txt", "anna,1,,\n");
    File log;
    const foll_list saved = make_list({{"anna", 1}});
    ASSERT_TRUE(compare_and_log(log, DataDir(tmp.dir()), "vardo", saved,
                                make_list({{"bob", 2}, {"carl", 3}}), kDate));
    EXPECT_EQ(tmp.read("vardochanges.txt"),
              "Sun 28.02.2027: New Follower anna,1\n" + cut_run + "D: New Follower carl,3\n");
    EXPECT_EQ(tmp.read("vardofollower.txt"), "bob,2,,\ncarl,3,,\n");
}

TEST(LinesNotYetLogged, OnlyTheLogsLastRunOfMatchingLinesCounts) {
    struct Case {
        const char* what;
        const char* log;
        const char* lines;
        const char* fresh;
    };
    const Case cases[] = {
        {"empty log", "", "D: New Follower a,1\n", "D: New Follower a,1\n"},
        {"nothing matches", "X: New Follower z,9\n", "D: New Follower a,1\n",
         "D: New Follower a,1\n"},
        {"all logged already, other date", "X: Follower lost b,2\nX: New Follower a,1\n",
         "D: Follower lost b,2\nD: New Follower a,1\n", ""},
        {"part logged: the rest goes in, in its order", "X: New Follower a,1\n",
         "D: Follower lost b,2\nD: New Follower a,1\nD: New Follower c,3\n",
         "D: Follower lost b,2\nD: New Follower c,3\n"},
        {"a match further up, behind a line that does not match, is an earlier run's",
         "X: New Follower a,1\nX: Follower lost q,7\n", "D: New Follower a,1\n",
         "D: New Follower a,1\n"},
        {"a line logged once matches once", "X: New Follower a,1\n",
         "D: New Follower a,1\nD: New Follower a,1\n", "D: New Follower a,1\n"},
        {"a last line without its line feed is no whole line", "X: New Follower a,1",
         "D: New Follower a,1\n", "D: New Follower a,1\n"},
        {"the id counts", "X: New Follower a,1\n", "D: New Follower a,11\n",
         "D: New Follower a,11\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines_not_yet_logged(c.log, c.lines), c.fresh) << c.what;
}

TEST(CompareAndLog, RefusesAnUnsafeChannelName) {
    TempDir tmp;
    File log;
    const foll_list list = make_list({{"anna", 1}});
    EXPECT_THROW((void)compare_and_log(log, DataDir(tmp.dir()), "../x", list, list, kDate),
                 std::invalid_argument);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(ChangeDateText, WeekdayThenDayMonthYear) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved_tz = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Sunday, 7 March 2027, noon UTC. The test runs without a locale in the environment, so
    // the weekday is English.
    EXPECT_EQ(change_date_text(1804420800), "Sunday 07.03.2027");
    if (old_tz)
        ::setenv("TZ", saved_tz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
} // namespace lc
