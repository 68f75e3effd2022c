// The poll timer's tick: countdown, polls, colours and beeps.
#include "app/main/main_state.h"
#include "app/main/program_stages.h"
#include "app/recorders.h"
#include "support/fake_http_client.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace lc {
namespace {

// activity takes the count by reference, compares it with the new figure and then stores that
// figure, so each row depends on the row before it. A rise gives green and Warning, a fall gives
// red and Error. An unchanged count gives yellow, or the plain window colour when it is zero, with
// no sound.
TEST(Activity, ColoursAndBeepsFollowTheCount) {
    struct Tick {
        std::int32_t found;
        ViewColour colour;
        std::optional<Sound> sound; // with StatusSound ticked
    };
    // Before any poll, then the first poll finding 5, then 5, 5, 3, 3, then 0.
    const Tick ticks[] = {
        {0, ViewColour::Window, std::nullopt}, {5, ViewColour::Green, Sound::Warning},
        {5, ViewColour::Yellow, std::nullopt}, {5, ViewColour::Yellow, std::nullopt},
        {3, ViewColour::Red, Sound::Error},    {3, ViewColour::Yellow, std::nullopt},
        {0, ViewColour::Red, Sound::Error},    {0, ViewColour::Window, std::nullopt},
    };
    for (bool sound_on : {true, false}) {
        // Each pass starts again from zero, because the previous pass has changed the count.
        std::int32_t count = 0;
        for (const auto& t : ticks) {
            const Activity a = activity(count, t.found, sound_on);
            EXPECT_EQ(a.colour, t.colour) << t.found;
            // Switching the sound off silences every row but must leave the colours as they are.
            EXPECT_EQ(a.sound, sound_on ? t.sound : std::nullopt) << t.found;
            EXPECT_EQ(count, t.found);
        }
    }
}

// Forwards to a fake the test keeps, so the stages can own "their" client.
class ForwardingHttp : public HttpClient {
public:
    // Only a reference is kept, so the fake must outlive each client that forwards to it.
    explicit ForwardingHttp(test::FakeHttpClient& fake) : fake_(fake) {}
    HttpReply get(const std::string& url) override { return fake_.get(url); }

private:
    test::FakeHttpClient& fake_;
};

struct TimerFixture : ::testing::Test {
    test::TempDir tmp;
    test::Log log;
    test::RecordingView view{log};
    test::RecordingShell shell;
    test::FakeHttpClient http;
    // Declared last and so destroyed first, while the view, the shell and the fake client given to
    // it still exist.
    std::unique_ptr<MainState> state;

    void SetUp() override {
        ProgramStagesConfig config;
        config.credentials = [] {
            return HttpCredentials{"id", "token"};
        };
        // Each client made is a new wrapper around the same fake, so queued replies and recorded
        // addresses do not depend on which client is in use.
        config.make_http = [this](const HttpCredentials&) {
            return std::make_unique<ForwardingHttp>(http);
        };
        config.chat = false;
        Options options;
        options.api = ApiKind::V5; // the fake client answers the first API's paths
        options.data_dir = tmp.dir();
        options.api_host = "api.test";
        options.chatter_host = "tmi.test";
        state = std::make_unique<MainState>(
            MainState::Services{view, shell, std::make_unique<ProgramStages>(config), ""}, options,
            "/x/lumacast");
        // Both values end up in the requests: the id 44 in the stream address, the name in the
        // chatter address.
        state->sync.channel_name = "vardo";
        state->sync.channel_id = 44;
        state->poll.poll_countdown = 0; // as a finished download leaves it
    }
    // A poll asks for the stream first and the chatters second. The fake's replies are queued in
    // that same order.
    void push_poll(const std::string& chatters) {
        http.push_body(R"({"stream":null})");
        http.push_body(chatters);
    }
    std::vector<std::string> panel0() const {
        std::vector<std::string> out;
        // Log entries start with the name of what was changed. "status0 " is 8 characters long, so
        // substr(8) leaves the panel's text.
        for (const auto& e : log)
            if (e.rfind("status0 ", 0) == 0)
                out.push_back(e.substr(8));
        return out;
    }
};

TEST_F(TimerFixture, PollsEverySeventhTickAndCountsDown) {
    push_poll(R"({"moderators":[],"viewers":["ann","bob"]})");
    push_poll(R"({"moderators":[],"viewers":["ann"]})");
    // The countdown starts at 0, so the first tick polls and shows 7. The next six ticks show 6
    // down to 1, and the eighth reaches zero, polls again and shows 7. That makes two polls of two
    // requests each.
    for (int tick = 0; tick < 8; ++tick)
        state->Timer1Timer();
    EXPECT_EQ(panel0(), (std::vector<std::string>{"7", "6", "5", "4", "3", "2", "1", "7"}));
    EXPECT_EQ(http.urls, (std::vector<std::string>{
                             "https://api.test/kraken/streams/44",
                             "https://tmi.test/group/user/vardo/chatters?api_version=5",
                             "https://api.test/kraken/streams/44",
                             "https://tmi.test/group/user/vardo/chatters?api_version=5",
                         }));
    // The second poll found one chatter, which replaces the 2 from the first.
    EXPECT_EQ(state->poll.chatter_count, 1);
    EXPECT_EQ(state->poll.tick_busy, 0);
}

TEST_F(TimerFixture, BusyTickChangesNothing) {
    // A tick that finds this mark set returns without counting down or asking for anything, so a
    // tick arriving during a poll cannot start another.
    state->poll.tick_busy = 1;
    state->Timer1Timer();
    EXPECT_TRUE(panel0().empty());
    EXPECT_TRUE(http.urls.empty());
    EXPECT_EQ(state->poll.poll_countdown, 0);
}

TEST_F(TimerFixture, TransportErrorIsShownAndTheNextTickPollsAgain) {
    http.push_transport_error("connection refused");
    state->Timer1Timer();
    EXPECT_EQ(view.errors, std::vector<std::string>{"connection refused"});
    // The countdown is not restarted after a failure, which is why the very next tick tries again
    // instead of waiting for seven.
    EXPECT_LE(state->poll.poll_countdown, 0);
    // The mark has to be cleared on the error path too, or later ticks would do nothing.
    EXPECT_EQ(state->poll.tick_busy, 0);
    EXPECT_TRUE(panel0().empty());
    push_poll(R"({"moderators":[],"viewers":[]})");
    state->Timer1Timer();
    EXPECT_EQ(panel0(), std::vector<std::string>{"7"});
}

// The window closed during a poll: the poll ends where it pumps, says nothing, and leaves no
// tick marked as running.
TEST_F(TimerFixture, AnEndingProgramCutsThePollShort) {
    push_poll(R"({"moderators":[],"viewers":["ann","bob"]})");
    view.ending = true;
    // Unlike a transport error, StopRequested is not turned into a message but leaves the tick,
    // and the busy mark is still cleared on the way out.
    EXPECT_THROW(state->Timer1Timer(), StopRequested);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(state->poll.tick_busy, 0);
    EXPECT_EQ(state->poll.chatter_count, 0);
}

TEST_F(TimerFixture, FailedChatterPollKeepsTheCount) {
    push_poll(R"({"moderators":[],"viewers":["ann","bob"]})");
    state->Timer1Timer();
    EXPECT_EQ(state->poll.chatter_count, 2);
    // The stream request succeeds and only the chatter request fails, so the failure falls in the
    // second half of the poll.
    http.push_body(R"({"stream":null})");
    http.push(HttpReply{500, "HTTP/1.1 500 Internal Server Error", "", false, {}});
    // With 1 left, the next tick reaches zero and polls, which saves the test six idle ticks.
    state->poll.poll_countdown = 1;
    state->Timer1Timer();
    EXPECT_EQ(state->poll.chatter_count_new, 2);
    EXPECT_EQ(view.errors.back(), "HTTP/1.1 500 Internal Server Error");
}

// A cut answer is no answer: the chatter view, the count and the viewer label keep what they
// showed (a cut list would otherwise read as an empty chat, turn the view red and beep), and
// status panel 1 says what happened.
TEST_F(TimerFixture, CutAnswersChangeNothingOnScreen) {
    push_poll(R"({"moderators":[],"viewers":["ann","bob"]})");
    state->Timer1Timer();
    ASSERT_EQ(state->poll.chatter_count, 2);
    // Drops the entries of the good poll, so the checks below see only what the cut answers
    // caused.
    log.clear();
    const std::string live = R"({"stream":{"_id":1,"viewers":12,"video_height":1080,)"
                             R"("channel":{"_id":44,"name":"vardo","views":6463,)"
                             R"("followers":106,"status":"a long enough title for the label"}}})";
    // Taking off 20 characters ends the text inside the long title. The viewer figure 12 is still
    // complete in what remains, yet it must not be shown.
    http.push_body(live.substr(0, live.size() - 20));
    http.push_body(R"({"moderators":[],"viewers":["ann")");
    state->poll.poll_countdown = 1;
    state->Timer1Timer();
    EXPECT_EQ(state->poll.chatter_count, 2);
    EXPECT_EQ(state->poll.chatter_count_new, 2);
    for (const auto& e : log) {
        // rfind with position 0 only tests the start of the entry, so this means the entry is not
        // a change to the view.
        EXPECT_NE(e.rfind("view ", 0), 0u) << e;
        EXPECT_NE(e.rfind("viewer ", 0), 0u) << e;
    }
    const auto said = [&](const std::string& part) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& e) {
            return e.rfind("status1 ", 0) == 0 && e.find(part) != std::string::npos;
        });
    };
    // Both halves of the poll must report their own cut answer, so the first one does not stop the
    // second.
    EXPECT_TRUE(said("getviewer()"));
    EXPECT_TRUE(said("online()"));
}

TEST_F(TimerFixture, HideBotsClickMakesTheNextTickPoll) {
    state->poll.poll_countdown = 5;
    state->set_checked(CheckBox::HideBots, true); // a change: the click handler runs
    // The click does not poll by itself. It shortens the wait from 5 to 1, and the next tick
    // brings that to zero.
    EXPECT_EQ(state->poll.poll_countdown, 1);
    push_poll(R"({"moderators":[],"viewers":["nightbot","ann"]})");
    state->Timer1Timer();
    EXPECT_EQ(state->poll.chatter_count, 1); // the bot is hidden and not counted
}

} // namespace
} // namespace lc
