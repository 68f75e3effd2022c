/*
 * Drives a MainState through start, Refresh, box clicks and exit, with a recording window, shell
 * and stages in place of the real ones. The window and the stages write into one log, so a test
 * can check the order between them as well as the calls themselves. The settings are real: they go
 * to an INI file in a temporary folder and are read back as text or through IniFile. A test first
 * calls make(), then scripts the answers through `stages`, and then starts the state. The last
 * tests check the encoding and the length limit of the mail link.
 */
#include "app/main/mailto.h"
#include "app/main/main_state.h"
#include "base/text.h"
#include "recorders.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace lc {
namespace {

using test::Log;
using test::RecordingShell;
using test::RecordingStages;
using test::RecordingView;
using test::TempDir;

// Everything before the first stage is the settings being applied; the tests below look at
// the stages and the window calls in one log.
class MainStateTest : public ::testing::Test {
protected:
    // `log` has to stand before `view`, which is built with a reference to it.
    TempDir tmp;
    Log log;
    RecordingView view{log};
    RecordingShell shell;
    // Not owned: it points into the state that make() built last and is valid as long as that
    // state lives. The next make() turns it to the new state's stages.
    RecordingStages* stages = nullptr;

    // Builds a state without starting it. The folder always comes from `data_dir`, or from `tmp`
    // when that is empty, so a folder set in `options` is overwritten.
    std::unique_ptr<MainState> make(std::string data_dir = {}, Options options = {}) {
        auto owned = std::make_unique<RecordingStages>(log);
        // The pointer is taken before the stages are moved into the state; afterwards `owned` is
        // empty.
        stages = owned.get();
        options.data_dir = data_dir.empty() ? tmp.dir() : data_dir;
        return std::make_unique<MainState>(
            MainState::Services{view, shell, std::move(owned), "help@example.org"}, options,
            "/opt/lumacast/lumacast");
    }
    std::string ini() const { return tmp.read("Lumacast.INI"); }
    // Filters the shared log down to the stages and cuts off the six characters of "stage ", so
    // "stage getID" becomes "getID". An argument stays in the text, as in "lookup_id vardoo".
    std::vector<std::string> stages_run() const {
        std::vector<std::string> out;
        for (const auto& e : log)
            if (e.rfind("stage ", 0) == 0)
                out.push_back(e.substr(6));
        return out;
    }
};

// The order of a full run. A Refresh to another name has a "lookup_id" entry in front of these.
const std::vector<std::string> kAllStages = {"connect_chat", "read_bot_file",
                                             "getID",        "load_saved_followers",
                                             "getfollowers", "detect_changes"};

TEST_F(MainStateTest, ConstructionSetsDefaultsAndEmptiesTheTraceFiles) {
    tmp.write("log.css", "old trace");
    tmp.write("Names.txt", "old names");
    auto s = make();
    EXPECT_EQ(s->sync.channel_name, ""); // none before the settings are applied
    EXPECT_EQ(view.caption, s->caption());
    EXPECT_FALSE(s->caption().empty());
    EXPECT_EQ(s->settings->path(), tmp.file("Lumacast.INI"));
    EXPECT_FALSE(tmp.exists("Lumacast.INI")); // neither opened nor created here
    EXPECT_EQ(tmp.read("log.css"), "");
    EXPECT_EQ(tmp.read("Names.txt"), "");
    EXPECT_TRUE(s->trace.trace_file.is_open());
    EXPECT_TRUE(s->trace.names_file.is_open());

    // A second copy in the same folder cannot have the trace files; it is not told either.
    Log other_log;
    RecordingView other_view{other_log};
    Options o;
    o.data_dir = tmp.dir();
    // Built while `s` is still alive, because the first copy has to hold the trace files for the
    // second to be denied them.
    MainState second({other_view, shell, nullptr, "x@example.org"}, o, "/x/lumacast");
    EXPECT_FALSE(second.trace.trace_file.is_open());
    EXPECT_FALSE(second.trace.names_file.is_open());
    EXPECT_TRUE(other_view.errors.empty());
}

// The settings are read during construction, so no start is needed before the values can be looked
// at.
TEST_F(MainStateTest, WaveSettingsAreReadOnceAndAValueOutOfBoundsIsSaidOnce) {
    struct Case {
        const char* ini;
        std::size_t said;
        std::size_t min_count;
        std::int64_t window_s;
    };
    // Minutes become seconds: MINUTES=5 gives 300. In the third case MIN_FOLLOWS=1 falls back to
    // 20 while the valid minutes are kept, so a bad value does not discard its neighbour. The last
    // case has two bad values but one message, and its lower-case names are found too.
    const Case cases[] = {
        {"", 0, 20, 600},
        {"[WAVES]\nMIN_FOLLOWS=30\nMINUTES=5\n", 0, 30, 300},
        {"[WAVES]\nMIN_FOLLOWS=1\nMINUTES=5\n", 1, 20, 300},
        {"[waves]\nyoung_days=999\nminutes=0\n", 1, 20, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        TempDir dir;
        dir.write("Lumacast.INI", c.ini);
        // The log is shared by the cases; without clearing it, a message from the case before
        // would be counted again.
        log.clear();
        auto s = make(dir.dir());
        const WaveSettings& w = s->insight().insight().settings;
        EXPECT_EQ(w.min_count, c.min_count);
        EXPECT_EQ(w.window_s, c.window_s);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& e) {
                                    return e.rfind("status1 Follow waves: ", 0) == 0;
                                }),
                  static_cast<long>(c.said));
    }
}

TEST_F(MainStateTest, FirstStartAppliesDefaultsRunsStagesInOrderAndStoresOnlyTheClickedBoxes) {
    auto s = make();
    // Removes what construction recorded, such as the caption, so that the expected log begins
    // with FormCreate.
    log.clear();
    EXPECT_EQ(s->FormCreate(), InitResult::Completed);

    // Refresh goes off first and comes back last, and Info comes on after the change detection.
    // StatusSound is off by default, so it has no "check" entry: its state does not change.
    const Log expected = {
        "refresh off",
        "info off",
        "check OnTop 1",
        "stay_on_top 1", // OnTopClick
        "stay_on_top 1", // the style from the setting
        "geometry 0,0,266x600",
        "check ChatSound 1",
        "check HideBots 1",
        "check Notify 1",
        "own_login", // nothing stored: the signed-in account's channel
        "channel streamer",
        "stage connect_chat",
        "stage read_bot_file",
        "stage getID",
        "stage load_saved_followers",
        "stage getfollowers",
        "stage detect_changes",
        "info on",
        "refresh on",
    };
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(s->checked(CheckBox::StatusSound));
    EXPECT_TRUE(s->checked(CheckBox::ChatSound));
    EXPECT_TRUE(s->checked(CheckBox::OnTop));
    EXPECT_TRUE(s->checked(CheckBox::HideBots));
    EXPECT_EQ(s->sync.channel_name, "streamer");
    // Ticking a box runs its handler, and the handler stores the key. StatusSound was never ticked
    // and has no key; the geometry and the channel are defaults and are not stored either.
    EXPECT_EQ(ini(), "[SCREEN]\nOnTop=1\n\n[SOUND]\nChat=1\n\n[BOTS]\nHIDE=1\n\n[NOTIFY]\nON=1\n");

    // Places the user could have moved the windows to; FormDestroy asks the view for them.
    view.geometry = {12, 34, 300, 650};
    view.info = WindowGeometry{400, 5, 800, 700};
    s->FormDestroy();
    // The geometry joins the existing [SCREEN] section below OnTop, and what the boxes stored is
    // kept.
    EXPECT_EQ(ini(), "[SCREEN]\nOnTop=1\nleft=12\ntop=34\nwidth=300\nheight=650\n\n"
                     "[SOUND]\nChat=1\n\n[BOTS]\nHIDE=1\n\n[NOTIFY]\nON=1\n\n"
                     "[INFO]\nleft=400\ntop=5\nwidth=800\nheight=700\n");
    EXPECT_EQ(s->settings, nullptr);
    EXPECT_FALSE(s->trace.trace_file.is_open());
    EXPECT_FALSE(s->trace.names_file.is_open());
}

// With no channel stored, the channel is the signed-in account's own, not a built-in name;
// a stored or given one is taken as it is, and nobody is asked. Where no account is known,
// the reason says so instead of naming an empty name.
TEST_F(MainStateTest, WithoutAStoredChannelItIsTheSignedInAccounts) {
    struct Case {
        const char* name;
        std::string ini;
        std::optional<std::string> given; // --channel
        std::string own;
        std::string channel;
        bool asked;
    } cases[] = {
        {"nothing stored", "", std::nullopt, "streamer", "streamer", true},
        {"an empty name stored", "[CHANNEL]\nNAME=\n", std::nullopt, "streamer", "streamer", true},
        {"a stored name", "[CHANNEL]\nNAME=vardo\n", std::nullopt, "streamer", "vardo", false},
        {"a given name", "", "other", "streamer", "other", false},
        {"no account known", "", std::nullopt, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.ini.empty())
            dir.write("Lumacast.INI", c.ini);
        Options options;
        options.channel = c.given;
        log.clear();
        auto s = make(dir.dir(), options);
        stages->own = c.own;
        // The id stage answers 0 for an empty channel, which is how it reports that there is no
        // account.
        stages->id_result = c.channel.empty() ? 0 : 1;
        const InitResult result = s->FormCreate();
        EXPECT_EQ(s->sync.channel_name, c.channel);
        // Counts the question itself: a correct channel name would not reveal a needless request
        // for the account.
        EXPECT_EQ(std::count(log.begin(), log.end(), "own_login"), c.asked ? 1 : 0);
        // "-" comes back when the key is not there, so a channel taken from the account or from
        // the option must not have been stored. Otherwise the name is cut out of the INI text:
        // "[CHANNEL]\nNAME=" has 15 characters and a line break ends it, so for "vardo" the 21
        // characters give substr(15, 5).
        EXPECT_EQ(IniFile(dir.file("Lumacast.INI")).ReadString("CHANNEL", "NAME", "-"),
                  c.ini.empty() ? "-" : c.ini.substr(15, c.ini.size() - 16));
        if (c.channel.empty()) {
            EXPECT_EQ(result, InitResult::ExitProcess);
            // The test is for the start of the text: rfind with position 0 can match there alone.
            EXPECT_EQ(s->exit_reason().rfind("No channel is named", 0), 0u) << s->exit_reason();
        } else {
            EXPECT_EQ(result, InitResult::Completed);
        }
    }
}

TEST_F(MainStateTest, ChannelWithoutIdEndsTheProcessBeforeTheLaterStagesAndStoresNothingMore) {
    auto s = make();
    stages->id_result = 0;
    EXPECT_EQ(s->FormCreate(), InitResult::ExitProcess);
    EXPECT_EQ(s->exit_status(), 1);
    EXPECT_EQ(s->exit_reason(), "No account has the name \"streamer\".");
    // getID answers 0, so the saved followers are not loaded and nothing is downloaded for a
    // channel that does not exist.
    EXPECT_EQ(stages_run(), (std::vector<std::string>{"connect_chat", "read_bot_file", "getID"}));
    EXPECT_FALSE(view.info_enabled);
    // Taken after the start, which has already stored the ticked boxes; the exit must add nothing
    // to that.
    const std::string before = ini();
    s->FormDestroy(); // no geometry: the window never stood anywhere the user chose
    EXPECT_EQ(ini(), before);
    EXPECT_FALSE(s->trace.trace_file.is_open());
}

// A mistyped channel costs nothing: its id is looked up before anything is stored or joined,
// and the window stays on the channel it had and says why. A failed request has shown its
// error already; it is not said twice as "no account".
TEST_F(MainStateTest, RefreshToANameWithoutAccountStaysOnTheChannelItHad) {
    struct Case {
        const char* name;
        bool request_fails;
        std::string said;
    } cases[] = {
        {"no such account", false,
         "No account has the name \"vardoo\". Lumacast stays on \"vardo\"."},
        {"refused request", true,
         "The id of the channel \"vardoo\" could not be looked up. Lumacast stays on \"vardo\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        view.errors.clear();
        // Written anew for each case, since the case before ends with "vardo2" stored.
        tmp.write("Lumacast.INI", "[CHANNEL]\nNAME=vardo\n");
        auto s = make();
        ASSERT_EQ(s->FormCreate(), InitResult::Completed);
        // A value of its own shows that the failed lookup leaves the old id alone and does not put
        // its 0 there.
        s->sync.channel_id = 42;
        view.channel = "vardoo";
        // Both cases answer 0. What tells them apart is the error shown during the lookup, which
        // the hook below adds for the refused request.
        stages->lookup_result = 0;
        stages->on_stage = [&c](const std::string& stage, MainState& st) {
            if (c.request_fails && stage.rfind("lookup_id", 0) == 0)
                st.view().show_error("HTTP/1.1 503 Service Unavailable");
        };
        log.clear();
        EXPECT_EQ(s->SAVENAMEClick(), InitResult::NoAccount);
        // The lookup is the last thing that happens: the chat is not connected anew and the
        // followers are not loaded again.
        EXPECT_EQ(stages_run(), std::vector<std::string>{"lookup_id vardoo"});
        // No exit status is set, so unlike a failed start this leaves the program running.
        EXPECT_EQ(s->exit_status(), std::nullopt);
        EXPECT_EQ(s->sync.channel_name, "vardo");
        EXPECT_EQ(s->sync.channel_id, 42);
        // The mistyped text in the box is replaced by the channel that is still running.
        EXPECT_EQ(view.channel, "vardo");
        EXPECT_NE(std::find(log.begin(), log.end(), "status1 " + c.said), log.end());
        EXPECT_TRUE(view.refresh_enabled);
        // The status bar gets the sentence in both cases, the dialog does not: after a refused
        // request its own error stays the single one.
        const std::vector<std::string> dialogs =
            c.request_fails ? std::vector<std::string>{"HTTP/1.1 503 Service Unavailable"}
                            : std::vector<std::string>{c.said};
        EXPECT_EQ(view.errors, dialogs);
        EXPECT_EQ(IniFile(tmp.file("Lumacast.INI")).ReadString("CHANNEL", "NAME", "-"), "vardo");

        // The name that has an account goes on as a Refresh always did.
        stages->on_stage = nullptr;
        // The same state is used again, which shows that a refused name does not block the next
        // Refresh.
        stages->lookup_result = 1;
        view.channel = "vardo2";
        log.clear();
        EXPECT_EQ(s->SAVENAMEClick(), InitResult::Completed);
        EXPECT_EQ(stages_run().front(), "lookup_id vardo2");
        EXPECT_EQ(s->sync.channel_name, "vardo2");
        s->FormDestroy();
        EXPECT_EQ(IniFile(tmp.file("Lumacast.INI")).ReadString("CHANNEL", "NAME", "-"), "vardo2");
    }
}

// A Refresh whose own lookup fails (the channel that runs, or a name whose account went
// between the two lookups) ends the process as at the start and says why; the next start
// finds the name that worked, not one without an account.
TEST_F(MainStateTest, RefreshWhoseOwnLookupFailsEndsTheProcessAndKeepsTheWorkingName) {
    // "vardo" is the channel already running, so it is not looked up beforehand; "vadro" is new
    // and gets a "lookup_id" first.
    struct Case {
        const char* typed;
        std::vector<std::string> stages;
    } cases[] = {
        {"vardo", {"connect_chat", "read_bot_file", "getID"}},
        {"vadro", {"lookup_id vadro", "connect_chat", "read_bot_file", "getID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        tmp.write("Lumacast.INI", "[CHANNEL]\nNAME=vardo\n");
        auto s = make();
        ASSERT_EQ(s->FormCreate(), InitResult::Completed);
        view.channel = c.typed;
        // Just the getID stage fails; the lookup before it still finds an account, which is how
        // "vadro" gets as far as the chat.
        stages->id_result = 0;
        log.clear();
        EXPECT_EQ(s->SAVENAMEClick(), InitResult::ExitProcess);
        EXPECT_EQ(stages_run(), c.stages);
        EXPECT_EQ(s->exit_status(), 1);
        EXPECT_EQ(s->exit_reason(), "No account has the name \"" + std::string(c.typed) + "\".");
        s->FormDestroy();
        // Read after the exit, so neither the Refresh nor FormDestroy may leave "vadro" in the
        // file.
        EXPECT_EQ(IniFile(tmp.file("Lumacast.INI")).ReadString("CHANNEL", "NAME", "-"), "vardo");

        stages->id_result = 1;
        // A new state over the same folder stands for the next start and reads what the ended one
        // left behind.
        auto next = make();
        EXPECT_EQ(next->FormCreate(), InitResult::Completed);
        EXPECT_EQ(next->sync.channel_name, "vardo");
    }
}

// A sync that could not store the follower list says so in panel 1 and keeps saying it: the
// poll every 35 seconds says "OK", which would hide it at once. Errors still show.
TEST_F(MainStateTest, ASyncProblemStaysInTheStatusBarUntilTheNextRun) {
    auto s = make();
    // The problem is reported from the last stage, so the run still counts as completed and can be
    // told apart by sync_error() alone.
    stages->on_stage = [](const std::string& stage, MainState& st) {
        if (stage == "detect_changes")
            st.report_sync_problem("Follower list not saved: disk full");
    };
    ASSERT_EQ(s->FormCreate(), InitResult::Completed);
    EXPECT_EQ(s->sync_error(), "Follower list not saved: disk full");
    log.clear();
    // These calls go through s->view(), not through `view`: the state puts its own layer before
    // the window, and that layer changes the text. An "OK" for panel 1 becomes the kept problem,
    // while an error and panel 0 pass unchanged.
    s->view().set_status(1, "OK");
    s->view().set_status(1, "getviewer() ERROR");
    s->view().set_status(0, "OK");
    EXPECT_EQ(log, (Log{"status1 Follower list not saved: disk full", "status1 getviewer() ERROR",
                        "status0 OK"}));

    stages->on_stage = nullptr;
    ASSERT_EQ(s->SAVENAMEClick(), InitResult::Completed);
    // A new run clears the problem at its start or by succeeding; without that, panel 1 would
    // never show "OK" again.
    EXPECT_EQ(s->sync_error(), "");
    log.clear();
    s->view().set_status(1, "OK");
    EXPECT_EQ(log, (Log{"status1 OK"}));
}

TEST_F(MainStateTest, FollowerDownloadIsTriedAtMostThreeTimes) {
    // `results` holds the answers of the download one after another. A 3 has it tried again, a 0
    // ends it well, and an empty list succeeds at once.
    struct Case {
        std::vector<int> results;
        int attempts;
        InitResult outcome;
    };
    // In the last case a fourth attempt would succeed, but it is never made: three failures end
    // the run as Incomplete.
    const Case cases[] = {
        {{}, 1, InitResult::Completed},
        {{3, 0}, 2, InitResult::Completed},
        {{3, 3, 0}, 3, InitResult::Completed},
        {{3, 3, 3, 0}, 3, InitResult::Incomplete},
    };
    for (const auto& c : cases) {
        log.clear();
        auto s = make();
        stages->download_results = c.results;
        EXPECT_EQ(s->INIT(), c.outcome);
        const auto run = stages_run();
        EXPECT_EQ(std::count(run.begin(), run.end(), "getfollowers"), c.attempts);
        const bool completed = c.outcome == InitResult::Completed;
        // A partial list never reaches the change detection, and Info stays disabled.
        EXPECT_EQ(run.back() == "detect_changes", completed);
        EXPECT_EQ(view.info_enabled, completed);
        // Refresh comes back even after a failed download, as it is the user's way to try again.
        EXPECT_TRUE(view.refresh_enabled);
        // After the last failed attempt the view and the status say so.
        const bool told = std::find(log.begin(), log.end(), "status1 Download failed") != log.end();
        EXPECT_EQ(told, !completed);
    }
}

TEST_F(MainStateTest, AFailingStageEndsInitThereAndLeavesRefreshUsable) {
    auto s = make();
    stages->on_stage = [](const std::string& stage, MainState&) {
        if (stage == "read_bot_file")
            throw std::runtime_error("Socket Error # 10061");
    };
    // The error is passed on to the caller and not turned into an InitResult.
    EXPECT_THROW(s->FormCreate(), std::runtime_error);
    EXPECT_EQ(stages_run(), (std::vector<std::string>{"connect_chat", "read_bot_file"}));
    EXPECT_FALSE(view.info_enabled);
    EXPECT_TRUE(view.refresh_enabled);
    // The running mark must be taken back on the way out of an exception too; if it stayed set,
    // the Refresh below would be answered with Ignored.
    EXPECT_FALSE(s->init_running());
    stages->on_stage = nullptr;
    EXPECT_EQ(s->SAVENAMEClick(), InitResult::Completed);
}

TEST_F(MainStateTest, CheckBoxHandlersRunOnChangeOnly) {
    struct Case {
        CheckBox box;
        std::string key; // as the file then holds it
    };
    const Case cases[] = {
        {CheckBox::StatusSound, "[SOUND]\nStatus="}, {CheckBox::ChatSound, "[SOUND]\nChat="},
        {CheckBox::OnTop, "[SCREEN]\nOnTop="},       {CheckBox::HideBots, "[BOTS]\nHIDE="},
        {CheckBox::Notify, "[NOTIFY]\nON="},
    };
    for (const auto& c : cases) {
        // Each case begins without a file, so the comparisons below can take its whole text and
        // would notice a key written by another box.
        std::filesystem::remove(tmp.file("Lumacast.INI"));
        auto s = make();
        // A marker value that shows which handlers touch the countdown.
        s->poll.poll_countdown = 5;
        s->set_checked(c.box, false); // unchanged: no handler
        EXPECT_FALSE(tmp.exists("Lumacast.INI")) << test::box_name(c.box);
        // Setting a box to the state it already has must not store it and must not bring the next
        // poll forward.
        EXPECT_EQ(s->poll.poll_countdown, 5);

        s->set_checked(c.box, true);
        EXPECT_EQ(ini(), c.key + "1\n");
        EXPECT_TRUE(view.boxes[c.box]);
        s->set_checked(c.box, true);
        EXPECT_EQ(ini(), c.key + "1\n");
        s->set_checked(c.box, false);
        EXPECT_EQ(ini(), c.key + "0\n");
        // HideBots sets the countdown from 5 to 1; the other four boxes leave it alone.
        EXPECT_EQ(s->poll.poll_countdown, c.box == CheckBox::HideBots ? 1 : 5);
        if (c.box == CheckBox::OnTop) {
            EXPECT_FALSE(view.on_top);
        }
    }
}

TEST_F(MainStateTest, StoredValuesTickTheBoxesAndAnyNonZeroCounts) {
    // Covers the ways a value can be written: a negative number, hexadecimal 0x10 for 16, and
    // "abc", which is no number and gives the default width 266. The height is missing and gives
    // 600. Sections and keys are found in either case.
    tmp.write("Lumacast.INI", "[screen]\nLeft=-8\ntop=0x10\nwidth=abc\nontop=0\n"
                              "[SOUND]\nStatus=2\nChat=0\n[BOTS]\nHIDE=0\n[NOTIFY]\nON=0\n"
                              "[CHANNEL]\nNAME=somebody\n");
    auto s = make();
    s->FormCreate();
    EXPECT_TRUE(s->checked(CheckBox::StatusSound));
    EXPECT_FALSE(s->checked(CheckBox::ChatSound));
    EXPECT_FALSE(s->checked(CheckBox::OnTop));
    EXPECT_FALSE(s->checked(CheckBox::HideBots));
    EXPECT_FALSE(s->checked(CheckBox::Notify));
    EXPECT_FALSE(view.on_top);
    EXPECT_EQ(view.geometry, (WindowGeometry{-8, 16, 266, 600}));
    EXPECT_EQ(s->sync.channel_name, "somebody");
    EXPECT_EQ(view.channel, "somebody");
    // Ticking the box ran its handler, which wrote the box's state.
    IniFile check(tmp.file("Lumacast.INI"));
    // The file held 2, which ticked the box; the handler then stored its state as 1, so the
    // original number is gone.
    EXPECT_EQ(check.ReadInteger("SOUND", "Status", -1), 1);
    s->set_checked(CheckBox::StatusSound, false); // the next click
    // `check` was opened before this click and still sees the 0, so it reads the file at each call
    // and keeps no copy.
    EXPECT_EQ(check.ReadInteger("SOUND", "Status", -1), 0);
}

// An empty box is stored as it is and stands for no name: the signed-in account's own
// channel, now and at later starts.
TEST_F(MainStateTest, RefreshStoresTheBoxTextAsItIsEvenEmpty) {
    tmp.write("Lumacast.INI", "[CHANNEL]\nNAME=vardo\n");
    auto s = make();
    s->FormCreate();
    ASSERT_EQ(s->sync.channel_name, "vardo");
    // The text of the box counts, not the running channel: an empty box gives up "vardo".
    view.channel = "";
    view.geometry = {200, 200, 500, 500}; // moved by the user
    log.clear();
    EXPECT_EQ(s->SAVENAMEClick(), InitResult::Completed);
    EXPECT_EQ(s->sync.channel_name, "streamer");
    EXPECT_EQ(view.channel, "streamer");
    EXPECT_EQ(view.geometry, (WindowGeometry{0, 0, 266, 600})); // back to the stored place
    // There is no "lookup_id" in front, as an empty name is not looked up; the account's own
    // channel is taken instead.
    EXPECT_EQ(stages_run(), kAllStages);
    // The boxes already show the stored states: no handler runs at a Refresh.
    for (const auto& e : log)
        EXPECT_NE(e.rfind("check ", 0), 0u) << e;
    // The empty name is stored, not "streamer", so a later start asks again which account is
    // signed in.
    EXPECT_NE(ini().find("[CHANNEL]\nNAME=\n"), std::string::npos);

    log.clear();
    auto later = make(); // a later start reads the empty name: the account's own channel
    later->FormCreate();
    EXPECT_EQ(later->sync.channel_name, "streamer");
}

TEST_F(MainStateTest, RefreshDuringInitIsIgnored) {
    auto s = make();
    int inner = 0;
    // Calls back into the state from within a stage, as a click would do that arrives while the
    // download handles window events.
    stages->on_stage = [&](const std::string& stage, MainState& st) {
        if (stage != "getfollowers")
            return;
        EXPECT_FALSE(view.refresh_enabled);
        ++inner;
        // Both ways in are closed while a run is going on: the click and INIT itself. Otherwise a
        // second run would change the list the first is still filling.
        EXPECT_EQ(st.SAVENAMEClick(), InitResult::Ignored);
        EXPECT_EQ(st.INIT(), InitResult::Ignored);
    };
    view.channel = "other";
    EXPECT_EQ(s->FormCreate(), InitResult::Completed);
    // Proves that the hook ran; without this the checks inside it could be passed over unnoticed.
    EXPECT_EQ(inner, 1);
    // Each stage appears once, so the ignored calls did not start a run of their own, now or
    // afterwards.
    EXPECT_EQ(stages_run(), kAllStages);
    EXPECT_EQ(s->sync.channel_name, "streamer"); // the ignored click stored and took over nothing
    EXPECT_EQ(ini().find("NAME"), std::string::npos);
}

TEST_F(MainStateTest, UnwritableSettingsStopInitAtTheFirstClickedBox) {
    tmp.write("plain", "a file, not a folder");
    const std::string dir = tmp.file("plain") + "/"; // refuses writes, also for root
    auto s = make(dir);
    // Caught by hand and not with EXPECT_THROW, because the message has to name the file that
    // could not be written.
    try {
        s->FormCreate();
        ADD_FAILURE() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find(dir + "Lumacast.INI"), std::string::npos);
    }
    // The boxes are set before the first stage, so the failed write stops the start before
    // anything is connected.
    EXPECT_TRUE(stages_run().empty());
    EXPECT_FALSE(view.info_enabled);
    EXPECT_TRUE(view.refresh_enabled);
    EXPECT_TRUE(s->checked(CheckBox::OnTop)); // ticked; its handler failed to store it

    // Refresh: the name is looked up, then refused with the write, so it is not taken over
    // either.
    view.channel = "other";
    EXPECT_THROW(s->SAVENAMEClick(), SettingsError);
    // Still empty: the start failed before it had a channel, and the Refresh writes the name
    // before taking it over.
    EXPECT_EQ(s->sync.channel_name, "");
    EXPECT_EQ(stages_run(), std::vector<std::string>{"lookup_id other"});

    // The geometry cannot be stored here either, but the exit must not throw and still has to
    // release the settings.
    EXPECT_NO_THROW(s->FormDestroy());
    EXPECT_EQ(s->settings, nullptr);
}

TEST_F(MainStateTest, ChannelOptionHoldsUntilRefreshAndIsNotStored) {
    Options o;
    // The option is for this run: it goes into the state and the box, while the file gets no
    // [CHANNEL] section.
    o.channel = "guest";
    auto s = make({}, o);
    s->FormCreate();
    EXPECT_EQ(s->sync.channel_name, "guest");
    EXPECT_EQ(view.channel, "guest");
    EXPECT_EQ(ini().find("CHANNEL"), std::string::npos);

    // A Refresh takes the name from the box, so it replaces the option and, unlike it, is stored.
    view.channel = "mine";
    s->SAVENAMEClick();
    EXPECT_EQ(s->sync.channel_name, "mine");
    IniFile check(tmp.file("Lumacast.INI"));
    EXPECT_EQ(check.ReadString("CHANNEL", "NAME", "-"), "mine");
}

TEST_F(MainStateTest, ExitWithoutInfoWindowStoresTheMainWindowOnly) {
    auto s = make();
    // Without a place for the Info window the [INFO] section is left out entirely, not filled with
    // zeros.
    view.info.reset();
    view.geometry = {1, 2, 3, 4};
    s->FormDestroy();
    EXPECT_EQ(ini(), "[SCREEN]\nleft=1\ntop=2\nwidth=3\nheight=4\n");
    // The first call released the settings, so a second one has nothing to write with and must
    // return without touching the file.
    s->FormDestroy(); // once only
    EXPECT_EQ(ini(), "[SCREEN]\nleft=1\ntop=2\nwidth=3\nheight=4\n");
}

TEST_F(MainStateTest, MailMeSendsTheWholeCaptionAsSubject) {
    auto s = make();
    s->MAILTOClick();
    ASSERT_EQ(shell.urls.size(), 1u);
    EXPECT_EQ(shell.urls[0], "mailto:help@example.org?subject=" + percent_encode(s->caption()));
    // The caption contains spaces; a raw one could end the link early for the program that opens
    // it.
    EXPECT_EQ(shell.urls[0].find(' '), std::string::npos);
}

TEST(Mailto, EncodesEverythingButUnreservedCharacters) {
    struct Case {
        std::string_view subject;
        std::string_view encoded;
    };
    // Letters outside ASCII are encoded byte by byte: the two bytes C3 BC become "%C3%BC". The
    // literal with them is split before the "e", which is a hexadecimal digit and would otherwise
    // be read as part of "\x9F".
    const Case cases[] = {
        {"Lumacast 0.1.0 Lumacast Developers", "Lumacast%200.1.0%20Lumacast%20Developers"},
        {"Could not access Versionsinfo. [Size 0]",
         "Could%20not%20access%20Versionsinfo.%20%5BSize%200%5D"},
        {"a&b=c?d#e%f+g/h", "a%26b%3Dc%3Fd%23e%25f%2Bg%2Fh"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr%C3%BC%C3%9Fe"},
        {"-._~", "-._~"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mailto_text("me@example.org", c.subject),
                  "mailto:me@example.org?subject=" + std::string(c.encoded));
}

TEST(Mailto, LongSubjectIsCutAtWholeCharactersWithinTheLimit) {
    const std::string prefix = "mailto:me@example.org?subject=";
    // The units take 1, 3, 6 and 9 characters once encoded, so the limit falls at different places
    // within them.
    for (const std::string unit : {"a", " ", "\xC3\xBC", "\xE2\x82\xAC"}) {
        std::string subject;
        // 2000 bytes are more than the limit even where encoding adds nothing, so each subject has
        // to be cut.
        while (subject.size() < 2000)
            subject += unit;
        const std::string text = mailto_text("me@example.org", subject);
        EXPECT_LE(text.size(), 1023u);
        const std::string encoded_unit = percent_encode(unit);
        const std::string tail = text.substr(prefix.size());
        // A remainder would mean a cut inside a "%XX" or between the bytes of one character.
        EXPECT_EQ(tail.size() % encoded_unit.size(), 0u) << unit;
        // The cut must not be too early either: one more unit would no longer fit. The prefix has
        // 30 characters, which leaves 993; with 9 per unit, 110 units take 990, and another would
        // make 999.
        EXPECT_GT(tail.size() + encoded_unit.size(), 1023u - prefix.size()) << unit;
    }
}

} // namespace
} // namespace lc
