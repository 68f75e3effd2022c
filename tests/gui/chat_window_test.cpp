// The chat in the real main window: the program's stages join an in-process chat server over
// plain IRC, the reading thread's events reach LB through the window's queued calls, and the
// web requests of the start-up sequence are answered by a fixed fake.
#include "app/main/program_stages.h"
#include "gui_support.h"
#include "support/channel_http_client.h"
#include "tools/sim/irc/irc_server.h"
#include "tools/sim/irc/sim_certs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lc {
namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10000;
constexpr std::chrono::milliseconds kWait{kWaitMs};

const std::vector<std::string> kLoginLines = {"PASS oauth:simtoken", "NICK Glow_Meter",
                                              "USER  0 * :", "JOIN #vardo", "PRIVMSG  :/names"};
// The simulator's message of the day: 375 and 372, each behind its code, each ended by CR LF.
const std::string kMotdItem = "glow_meter :-\r\nglow_meter :Simulated chat of the lumacast test "
                              "world.\r\n";

// The real main window. Only its sound goes to a list instead of the sound card; what it
// adds to LB and writes to status panel 1 is also logged, so their order can be checked.
class ObservedWindow : public TMAINWIN {
public:
    using TMAINWIN::TMAINWIN;

    std::size_t add_item(std::string_view text) override {
        shown.push_back("item:" + std::string(text));
        return TMAINWIN::add_item(text);
    }
    void set_status(int panel, std::string_view text) override {
        if (panel == 1)
            shown.push_back("status1:" + std::string(text));
        TMAINWIN::set_status(panel, text);
    }
    void beep(Sound sound) override { sounds.push_back(sound); }

    std::vector<std::string> shown;
    std::vector<Sound> sounds;
};

// A loopback port that refuses connections: bound, never listening, held for the test.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback port");
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The program's windows with its own stages, its chat on the simulator's server.
class ChatWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::gui_app();
        irc.start();
    }
    void TearDown() override {
        win.reset(); // the chat client and its reading thread go with the window
        info.reset();
        irc.stop();
    }

    // As the entry does it: the window, its start-up sequence, the info window, shown.
    void open(const std::string& chat_server, const std::string& token = "simtoken",
              const std::string& ca_file = "") {
        Options options;
        options.api = ApiKind::V5; // the fake client answers the first API's paths
        options.data_dir = tmp.dir();
        options.api_host = "api.test";
        options.chatter_host = "tmi.test";
        options.chat_server = chat_server;
        options.ca_file = ca_file;
        options.channel = "vardo";
        ProgramStagesConfig config;
        config.credentials = [token] {
            return HttpCredentials{"id", token};
        };
        config.make_http = [this](const HttpCredentials&) {
            return std::make_unique<test::ForwardingHttpClient>(http);
        };
        TMAINWIN::Deps deps;
        deps.dialogs = &dialogs;
        deps.shell = &shell;
        deps.stages = std::make_unique<ProgramStages>(std::move(config));
        win = std::make_unique<ObservedWindow>(options, "/opt/lumacast/lumacast", std::move(deps));
        win->FormCreate();
        info = std::make_unique<TFormINFO>(win->state());
        win->set_info_window(info.get());
        win->show();
    }
    void open(std::uint16_t chat_port) { open("irc://127.0.0.1:" + std::to_string(chat_port)); }
    void open() { open(irc.port()); }

    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (int i = 0; i < win->LB->count(); ++i)
            out.push_back(win->LB->item(i)->text().toStdString());
        return out;
    }
    // LB from item `from` on.
    std::vector<std::string> items_from(std::size_t from) const {
        const auto all = items();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    bool wait_items(int count) {
        return QTest::qWaitFor([&] { return win->LB->count() >= count; }, kWaitMs);
    }
    bool wait_received(std::size_t count) {
        return irc.wait_received([count](const auto& l) { return l.size() >= count; }, kWait);
    }
    std::string selected() const {
        const QListWidgetItem* item = win->LB->currentItem();
        return item ? item->text().toStdString() : std::string("(none)");
    }
    // The window selects the last line of a run once the run is handled.
    bool wait_selected(const std::string& text) {
        return QTest::qWaitFor([&] { return selected() == text; }, kWaitMs);
    }

    sim::IrcServer irc;
    test::TempDir tmp;
    test::ChannelHttpClient http;
    test::RecordingDialogs dialogs;
    test::UrlRecorder shell;
    std::unique_ptr<TFormINFO> info;
    std::unique_ptr<ObservedWindow> win;
};

TEST_F(ChatWindow, StartShowsTheConnectionFirstThenTheServersLinesAndChat) {
    open();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    // The connection opens in the background; its two reports lead whatever the server sends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->shown.size() >= 2; }, kWaitMs));
    EXPECT_EQ(win->shown[0], "item:Connected.");
    EXPECT_EQ(win->shown[1], "status1:IRC connected");

    ASSERT_TRUE(wait_received(kLoginLines.size()));
    EXPECT_EQ(irc.received(), kLoginLines);
    // The welcome (with its message of the day) answers NICK; the join and the names list
    // answer JOIN. The chat line goes out after all of them.
    irc.send_chat("ann", "hi there");
    irc.send_chat("Bob_2", "grüße 👋 :) : x");
    ASSERT_TRUE(wait_items(5)) << ::testing::PrintToString(items());
    EXPECT_EQ(items(), (std::vector<std::string>{"Connected.", kMotdItem, "#vardo",
                                                 "ann:  hi there", "Bob_2:  grüße 👋 :) : x"}));
    EXPECT_TRUE(wait_selected("Bob_2:  grüße 👋 :) : x"));
    EXPECT_EQ(win->LB->currentRow(), 4);
    EXPECT_EQ(win->STATUS_panel1->text().toStdString(), "IRC connected");
    EXPECT_TRUE(win->ButtonInfo->isEnabled()); // the rest of the start-up sequence ran
    EXPECT_TRUE(win->Timer1->isActive());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ChatWindow, OnlyChatMessagesBeepAndOnlyWhileChatSoundIsTicked) {
    open();
    // A first start ticks ChatSound before the chat set-up: the status text, the message of
    // the day and the join came with the box ticked.
    ASSERT_TRUE(win->ChatSound->isChecked());
    ASSERT_TRUE(wait_items(3));
    EXPECT_TRUE(win->sounds.empty());

    struct Step {
        bool click_chat_sound; // the user's click on the box before the line
        const char* nick;
        const char* text;
        std::size_t sounds; // information sounds played so far
    };
    const Step steps[] = {
        {false, "ann", "loud", 1},
        {true, "bob", "quiet", 1},
        {false, "chloe", "still quiet", 1},
        {true, "dieter", "loud again", 2},
    };
    int count = 3;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        if (step.click_chat_sound)
            win->ChatSound->click();
        irc.send_chat(step.nick, step.text);
        ASSERT_TRUE(wait_items(++count));
        EXPECT_TRUE(wait_selected(std::string(step.nick) + ":  " + step.text)) << selected();
        EXPECT_EQ(win->sounds.size(), step.sounds);
    }
    EXPECT_EQ(win->sounds, (std::vector<Sound>{Sound::Information, Sound::Information}));

    // A Refresh with the box ticked: its status texts, message of the day and join are silent.
    win->SAVENAME->click();
    ASSERT_TRUE(wait_items(count + 5));
    EXPECT_EQ(items_from(static_cast<std::size_t>(count)),
              (std::vector<std::string>{"Disconnecting.", "Disconnected.", "Connected.", kMotdItem,
                                        "#vardo"}));
    EXPECT_EQ(win->sounds.size(), 2u);
    EXPECT_TRUE(dialogs.errors.empty());
}

// A burst of chat lines handled in runs: every line once, in order, each with its sound,
// and the list ends on the last one.
TEST_F(ChatWindow, BurstArrivesWholeAndInOrderAndTheLastLineIsSelected) {
    open();
    ASSERT_TRUE(wait_items(3));
    constexpr int kBurst = 500;
    irc.flood(kBurst);
    ASSERT_TRUE(wait_items(3 + kBurst)) << win->LB->count();
    const std::vector<std::string> chatters = sim::IrcServerOptions{}.chatters;
    const std::vector<std::string> lines = items_from(3);
    ASSERT_EQ(lines.size(), std::size_t(kBurst));
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], chatters[i % chatters.size()] + ":  flood " + std::to_string(i));
    EXPECT_TRUE(wait_selected(lines.back()));
    EXPECT_EQ(win->sounds.size(), std::size_t(kBurst)); // ChatSound is ticked at a first start
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ChatWindow, RefreshQuitsAndJoinsTheTypedChannelWithItsCapitals) {
    open();
    ASSERT_TRUE(wait_items(3));
    ASSERT_TRUE(wait_received(kLoginLines.size()));
    irc.clear_received();

    win->CHANNEL->setText(QStringLiteral("VarDo"));
    win->SAVENAME->click();
    ASSERT_TRUE(wait_received(6));
    EXPECT_EQ(irc.received(),
              (std::vector<std::string>{"QUIT :", "PASS oauth:simtoken", "NICK Glow_Meter",
                                        "USER  0 * :", "JOIN #VarDo", "PRIVMSG  :/names"}));
    ASSERT_TRUE(wait_items(3 + 5));
    EXPECT_EQ(items_from(3), (std::vector<std::string>{"Disconnecting.", "Disconnected.",
                                                       "Connected.", kMotdItem, "#VarDo"}));
    EXPECT_TRUE(irc.wait_connections(1, kWait));
    // Nothing between the items is lost or doubled: LB holds one item per event.
    EXPECT_EQ(win->LB->count(), 8);
    EXPECT_TRUE(dialogs.errors.empty());
}

// The chat comes back by itself after the server closed the connection, without the
// follower list being downloaded again; Refresh still does everything.
TEST_F(ChatWindow, ChatComesBackByItselfWithoutDownloadingTheFollowersAgain) {
    open();
    ASSERT_TRUE(wait_items(3));
    std::vector<std::string> expected = items();
    const std::vector<std::string> requests = http.urls();
    ASSERT_TRUE(wait_received(kLoginLines.size())); // the set-up's lines are all in
    irc.clear_received();
    irc.drop_connections();
    for (const std::string& item :
         {std::string("Connection lost."), std::string("Reconnecting in 1 s..."),
          std::string("Connected."), kMotdItem, std::string("#vardo")})
        expected.push_back(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return items() == expected; }, kWaitMs))
        << ::testing::PrintToString(items());
    EXPECT_EQ(irc.received(), (std::vector<std::string>{"PASS oauth:simtoken", "NICK Glow_Meter",
                                                        "USER  0 * :", "JOIN #vardo"}));
    EXPECT_EQ(http.urls(), requests); // no download, no poll for it
    irc.send_chat("ann", "welcome back");
    EXPECT_TRUE(wait_selected("ann:  welcome back"));
    EXPECT_TRUE(dialogs.errors.empty());

    // Refresh: a QUIT and a fresh login, and the start-up sequence runs again.
    irc.clear_received();
    win->SAVENAME->click();
    ASSERT_TRUE(wait_received(kLoginLines.size() + 1));
    EXPECT_EQ(irc.received().front(), "QUIT :");
    EXPECT_GT(http.urls().size(), requests.size());
    EXPECT_TRUE(win->ButtonInfo->isEnabled());
}

// A chat server that cannot be reached costs the chat only: the reason is in the list, the
// next attempt is announced, and the follower download and the poll run as usual.
TEST_F(ChatWindow, UnreachableChatServerAtFirstStartIsShownInTheListAndTheRestGoesOn) {
    RefusingPort refusing;
    open(refusing.port());
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    EXPECT_TRUE(win->ButtonInfo->isEnabled());
    EXPECT_TRUE(win->Timer1->isActive());
    EXPECT_FALSE(http.urls().empty());
    ASSERT_TRUE(wait_items(2));
    EXPECT_EQ(items()[0].rfind(
                  "IRC: cannot connect to 127.0.0.1:" + std::to_string(refusing.port()) + ": ", 0),
              0u)
        << items()[0];
    EXPECT_EQ(items()[1], "Reconnecting in 1 s...");
}

// A TLS chat server that accepts and then never answers: the window and its start-up
// sequence do not wait for it; after the time limit the list says what happened.
TEST_F(ChatWindow, SilentTlsChatServerHoldsNeitherTheWindowNorTheStart) {
    test::TempDir certs_dir;
    const sim::CertFiles certs = sim::make_certificates(certs_dir.path().string());
    sim::IrcServerOptions o;
    o.cert_file = certs.server;
    o.key_file = certs.server_key;
    o.fault.kind = sim::ChatFault::Kind::Silent;
    sim::IrcServer silent(o);
    silent.start();
    const std::string where = "localhost:" + std::to_string(silent.port());
    open("ircs://" + where, "simtoken", certs.ca);
    ASSERT_TRUE(silent.wait_connections(1, kWait));
    EXPECT_TRUE(win->ButtonInfo->isEnabled()); // the start-up sequence ran to its end
    EXPECT_TRUE(win->Timer1->isActive());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    EXPECT_EQ(win->LB->count(), 0); // the handshake is still waited for, in the background
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->LB->count() >= 2; }, 2 * kWaitMs));
    EXPECT_EQ(items()[0],
              "IRC: TLS connection to " + where + " failed: the handshake did not end within 10 s");
    EXPECT_EQ(items()[1], "Reconnecting in 1 s...");
    EXPECT_TRUE(dialogs.errors.empty());
}

// A token that the chat refuses: the server's notice and what to do, and no loop.
TEST_F(ChatWindow, RefusedLoginShowsTheNoticeAndWhatToDo) {
    open("irc://127.0.0.1:" + std::to_string(irc.port()), "expired");
    ASSERT_TRUE(wait_items(3));
    EXPECT_EQ(items(), (std::vector<std::string>{"Connected.", "Login authentication failed",
                                                 std::string(login_refused_advice)}));
    EXPECT_EQ(win->STATUS_panel1->text().toStdString(), "IRC login refused");
    EXPECT_TRUE(irc.wait_connections(0, kWait));
    EXPECT_TRUE(dialogs.errors.empty());
}

// [CHAT] LINES= sets how many lines the list keeps; the newest stay, the newest is selected.
TEST_F(ChatWindow, ListKeepsTheNewestLinesOfItsSetting) {
    tmp.write("Lumacast.INI", "[CHAT]\nLINES=5\n");
    open();
    ASSERT_TRUE(wait_items(3));
    irc.flood(20);
    const std::vector<std::string> chatters = sim::IrcServerOptions{}.chatters;
    const std::string last = chatters[19 % chatters.size()] + ":  flood 19";
    ASSERT_TRUE(QTest::qWaitFor([&] { return items().back() == last; }, kWaitMs));
    std::vector<std::string> expected;
    for (std::size_t i = 15; i < 20; ++i)
        expected.push_back(chatters[i % chatters.size()] + ":  flood " + std::to_string(i));
    EXPECT_EQ(items(), expected);
    EXPECT_TRUE(wait_selected(last));
    EXPECT_EQ(win->LB->currentRow(), 4);
}

} // namespace
} // namespace lc
