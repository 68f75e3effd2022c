// Desktop notifications against a notification service that the test itself runs on a
// private session bus (dbus-daemon), after syncs with the simulator: what the service is
// told, that a click shows the info window, and that no service breaks nothing.
#include "app/gui/desktop_notifier.h"
#include "app/gui/signal_closer.h"
#include "app/headless.h"
#include "app/main/program_stages.h"
#include "app/parts/background_sync.h"
#include "app/parts/live_follows.h"
#include "gui_support.h"
#include "info/change_notice.h"
#include "support/sim_process.h"

#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace lc {
namespace {

using test::wait_until;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own, ended with the test.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--print-address=1"),
                                QStringLiteral("--nofork")});
        // The address is its first line.
        while (process_.waitForReadyRead(10000) && !process_.canReadLine()) {
        }
        if (process_.canReadLine())
            address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !address_.isEmpty(); }
    // A connection of its own: the program's side and the service's side are two peers.
    QDBusConnection connect(const QString& name) {
        const QString unique = name + QString::number(++count_);
        names_.push_back(unique);
        return QDBusConnection::connectToBus(address_, unique);
    }

private:
    QProcess process_;
    QString address_;
    QStringList names_;
    int count_ = 0;
};

#define SKIP_WITHOUT_BUS(bus)                                                                      \
    if (!(bus).running())                                                                          \
    GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)"

struct NotifyCall {
    QString app;
    uint replaces = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The notification service, recording each Notify call and answering with its id.
class RecordingService : public QDBusVirtualObject {
public:
    explicit RecordingService(QDBusConnection bus) : bus_(std::move(bus)) {
        ok_ = bus_.isConnected() && bus_.registerService(kService) &&
              bus_.registerVirtualObject(kPath, this);
    }
    ~RecordingService() override {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
    }
    RecordingService(const RecordingService&) = delete;
    RecordingService& operator=(const RecordingService&) = delete;

    bool ok() const { return ok_; }
    std::vector<NotifyCall> calls;

    // The user clicks notification `id`.
    void click(uint id) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify") || message.arguments().size() != 8) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not here"));
            return true;
        }
        const QList<QVariant> a = message.arguments();
        NotifyCall c;
        c.app = a[0].toString();
        c.replaces = a[1].toUInt();
        c.summary = a[3].toString();
        c.body = a[4].toString();
        c.actions = a[5].toStringList();
        c.hints = qdbus_cast<QVariantMap>(a[6]);
        calls.push_back(c);
        const uint id = c.replaces != 0 ? c.replaces : next_id_++;
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }

private:
    QDBusConnection bus_;
    bool ok_ = false;
    uint next_id_ = 41;
};

std::vector<std::string> sim_world(int generation) {
    return {"--seed", "7", "--followers", "250", "--generation", std::to_string(generation)};
}

Options sim_options(const test::SimProcess& sim, const test::TempDir& data,
                    ApiKind api = ApiKind::V5) {
    Options options;
    options.api = api;
    options.data_dir = data.dir();
    options.api_host = sim.host();
    options.chatter_host = sim.host();
    options.ca_file = sim.ca_file();
    options.channel = "vardo";
    return options;
}

ProgramStagesConfig sim_config() {
    ProgramStagesConfig config;
    config.credentials = [] {
        return HttpCredentials{"simclient", "simtoken"};
    };
    config.chat = false;
    return config;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The program's windows after a first sync of the simulator's first generation (stored
// quietly, without a window): the window's start-up sync then meets the second generation
// and logs what changed.
struct SyncedProgram {
    test::TempDir certs;
    test::TempDir data;
    test::RecordingDialogs dialogs;
    test::UrlRecorder shell;
    std::unique_ptr<test::SimProcess> sim;
    ProgramStages* stages = nullptr;
    std::unique_ptr<TFormINFO> info;
    std::unique_ptr<TMAINWIN> win;
    std::unique_ptr<gui::SignalCloser> closer;
    std::unique_ptr<gui::DesktopNotifier> notifier;

    explicit SyncedProgram(QDBusConnection bus, ApiKind api = ApiKind::V5) {
        test::gui_app();
        {
            test::SimProcess first(sim_world(1), certs.path().string());
            std::ostringstream out;
            std::ostringstream err;
            const int status = run_headless(sim_options(first, data, api), "/nonexistent/lumacast",
                                            sim_config(), out, err);
            EXPECT_EQ(status, kExitOk) << err.str();
        }
        EXPECT_EQ(data.read("vardochanges.txt"), ""); // a first sync has nothing to compare
        sim = std::make_unique<test::SimProcess>(sim_world(2), certs.path().string());
        auto owned = std::make_unique<ProgramStages>(sim_config());
        stages = owned.get();
        TMAINWIN::Deps deps;
        deps.dialogs = &dialogs;
        deps.shell = &shell;
        deps.stages = std::move(owned);
        deps.tray = false;
        win = std::make_unique<TMAINWIN>(sim_options(*sim, data, api), "/opt/lumacast/lumacast",
                                         std::move(deps));
        notifier = gui::make_desktop_notifier(*win, std::move(bus));
        // As in the program (a signal an earlier test raised is forgotten).
        closer = std::make_unique<gui::SignalCloser>(*win);
    }
    // As the entry does it: the start-up sequence, then the info window.
    void start() {
        win->FormCreate();
        info = std::make_unique<TFormINFO>(win->state());
        win->set_info_window(info.get());
    }
    ~SyncedProgram() {
        notifier.reset();
        closer.reset();
        win.reset();
        info.reset();
    }
    std::string status_text() const {
        return (win->STATUS_panel1->text() + "\n" + win->STATUS_panel1->toolTip()).toStdString();
    }
};

TEST(DesktopNotifications, ASyncThatLogsChangesNotifiesOnceAndAClickShowsTheInfoWindow) {
    PrivateBus bus;
    SKIP_WITHOUT_BUS(bus);
    RecordingService service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.ok());
    SyncedProgram p(bus.connect(QStringLiteral("program")));
    p.start();
    ASSERT_TRUE(p.win->ButtonInfo->isEnabled()) << p.status_text();
    const std::string log = p.data.read("vardochanges.txt");
    ASSERT_FALSE(log.empty());

    ASSERT_TRUE(wait_until([&] { return !service.calls.empty() && !p.notifier->pending(); }));
    ASSERT_EQ(service.calls.size(), 1u);
    const NotifyCall& first = service.calls[0];
    EXPECT_EQ(first.app, "Lumacast");
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));
    // The counts of the lines this sync logged, each kind told when it has any.
    const std::string summary = first.summary.toStdString();
    for (const auto& [marker, word] :
         {std::pair<std::string, std::string>{": New Follower ", "new"},
          {": Follower lost ", "lost"},
          {" renamed to ", "renamed"}}) {
        const std::size_t n = count(log, marker);
        EXPECT_EQ(summary.find(std::to_string(n) + " " + word) != std::string::npos, n > 0)
            << summary << " / " << word << ' ' << n;
    }
    const ChangeNotice expected = change_notice(log);
    EXPECT_EQ(summary, expected.summary);
    EXPECT_EQ(first.body.toStdString(), expected.body);
    EXPECT_FALSE(first.body.isEmpty());
    EXPECT_TRUE(p.dialogs.errors.empty());
    ASSERT_NE(p.notifier->notification_id(), 0u);

    // A click on it shows the info window.
    ASSERT_FALSE(p.info->isVisible());
    service.click(p.notifier->notification_id());
    EXPECT_TRUE(wait_until([&] { return p.info->isVisible(); }));
    // Another notification's click is not ours.
    p.info->hide();
    service.click(p.notifier->notification_id() + 100);

    // A Refresh that finds nothing new shows nothing: the next call is the follow's, and it
    // replaces the sync's notification instead of standing beside it.
    p.win->SAVENAMEClick();
    EXPECT_EQ(p.data.read("vardochanges.txt"), log);
    p.notifier->changes_logged("Thursday 17.12.2026: New Follower zed,99\n");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() >= 2 && !p.notifier->pending(); }));
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[1].summary, "1 new");
    EXPECT_EQ(service.calls[1].body, "+ zed");
    EXPECT_EQ(service.calls[1].replaces, p.notifier->notification_id());
    EXPECT_FALSE(p.info->isVisible()); // the other click did nothing

    // The Notify box unticked: nothing; ticked again: the next lines are told.
    p.win->Notify->click();
    ASSERT_FALSE(p.win->state().checked(CheckBox::Notify));
    EXPECT_NE(p.data.read("Lumacast.INI").find("[NOTIFY]\nON=0"), std::string::npos);
    p.notifier->changes_logged("Thursday 17.12.2026: Follower lost zed,99\n");
    p.win->Notify->click();
    p.notifier->changes_logged("Thursday 17.12.2026: Follower zed renamed to zoe\n");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() >= 3 && !p.notifier->pending(); }));
    ASSERT_EQ(service.calls.size(), 3u);
    EXPECT_EQ(service.calls[2].summary, "1 renamed");
}

TEST(DesktopNotifications, AFollowAppliedLiveNotifiesWithItsName) {
    PrivateBus bus;
    SKIP_WITHOUT_BUS(bus);
    RecordingService service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.ok());
    SyncedProgram p(bus.connect(QStringLiteral("program")));
    p.start();
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1 && !p.notifier->pending(); }));
    // Live follows as the program has them (the notifier hears the sync owner); the follow is
    // queued as the connection's thread queues it.
    LiveFollows live(p.win->state(), live::LiveSettings{}, LiveFollows::Hooks{});
    live::FollowEvent follow;
    follow.broadcaster_user_id = p.win->state().sync.channel_id;
    follow.user_id = 987654321;
    follow.user_login = "cool_user";
    follow.user_name = "cool_user";
    live.queue().push({live::LiveEvent::Kind::Follow, {}, follow});
    live.dispatch();
    ASSERT_TRUE(wait_until([&] { return service.calls.size() >= 2 && !p.notifier->pending(); }));
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[1].summary, "1 new");
    EXPECT_EQ(service.calls[1].body, "+ cool_user");
    EXPECT_EQ(service.calls[1].replaces, p.notifier->notification_id()); // the sync's one

    // A hand-edited line's name is text to the service, never markup.
    p.notifier->changes_logged("d: New Follower <b>a&b</b>,5\n");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() >= 3 && !p.notifier->pending(); }));
    EXPECT_EQ(service.calls[2].body, "+ &lt;b&gt;a&amp;b&lt;/b&gt;");

    // A wave found by a commit is said in that commit's notice (one of its own would be replaced
    // at once), as text; the next commit's notice is its changes alone.
    p.notifier->wave_found(
        "Follow wave: 20 follows in 57 s (2027-03-07T14:03:10Z to "
        "2027-03-07T14:04:07Z), 20 from accounts younger than 7 days: <i>ann</i>");
    p.notifier->changes_logged("d: New Follower ann,6\n");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() >= 4 && !p.notifier->pending(); }));
    EXPECT_EQ(service.calls[3].summary, "Follow wave, 1 new");
    EXPECT_EQ(service.calls[3].body,
              "20 follows in 57 s (2027-03-07T14:03:10Z to 2027-03-07T14:04:07Z), 20 from accounts "
              "younger than 7 days: &lt;i&gt;ann&lt;/i&gt;");
    p.notifier->changes_logged("d: New Follower bob,7\n");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() >= 5 && !p.notifier->pending(); }));
    EXPECT_EQ(service.calls[4].summary, "1 new");
}

// Who left has no event: a background sync finds it and the notifier hears it where it hears
// every sync.
TEST(DesktopNotifications, ABackgroundSyncThatFindsAnUnfollowNotifies) {
    PrivateBus bus;
    SKIP_WITHOUT_BUS(bus);
    RecordingService service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.ok());
    SyncedProgram p(bus.connect(QStringLiteral("program")), ApiKind::Helix);
    p.start();
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1 && !p.notifier->pending(); }));

    CurlHttpClient http({"simclient", "simtoken"}, p.sim->client_options());
    HttpRequest unfollow;
    unfollow.method = "POST";
    unfollow.url = p.sim->url("/sim/unfollow");
    const std::string gone = http.send(unfollow).body;
    const auto at = gone.find("\"user_login\":\"") + 14;
    const std::string login = gone.substr(at, gone.find('"', at) - at);

    BackgroundSync background(p.win->state(), *p.stages, {}, BackgroundSync::Clock::now());
    ASSERT_TRUE(background.start());
    while (background.running()) { // the download, then the store
        ASSERT_TRUE(background.wait_ended(std::chrono::seconds(60)));
        background.dispatch();
    }
    ASSERT_EQ(background.last().outcome, BackgroundReport::Outcome::Applied)
        << background.last().error;
    ASSERT_TRUE(wait_until([&] { return service.calls.size() >= 2 && !p.notifier->pending(); }));
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[1].summary, "1 lost");
    EXPECT_EQ(service.calls[1].body.toStdString(), change_notice(background.last().logged).body);
    EXPECT_NE(service.calls[1].body.toStdString().find(login), std::string::npos) << login;
}

TEST(DesktopNotifications, NoServiceSaysSoOnceAndTheSyncGoesOn) {
    PrivateBus bus;
    SKIP_WITHOUT_BUS(bus);
    SyncedProgram p(bus.connect(QStringLiteral("program"))); // nobody owns the name
    p.start();
    EXPECT_TRUE(p.win->ButtonInfo->isEnabled()) << p.status_text();
    EXPECT_FALSE(p.data.read("vardochanges.txt").empty());
    ASSERT_TRUE(wait_until([&] { return p.notifier->told_unavailable(); }));
    EXPECT_NE(p.status_text().find("No desktop notifications"), std::string::npos)
        << p.status_text();
    EXPECT_TRUE(p.dialogs.errors.empty());
}

TEST(DesktopNotifications, WithoutABusOrAServiceTheStatusLineComesOnce) {
    PrivateBus bus;
    SKIP_WITHOUT_BUS(bus);
    test::gui_app();
    const struct {
        const char* what;
        bool bus;
    } cases[] = {{"no session bus", false}, {"nobody owns the name", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        gui::DesktopNotifier::Hooks hooks;
        hooks.status = [&lines](const std::string& line) {
            lines.push_back(line);
        };
        gui::DesktopNotifier n(
            c.bus ? bus.connect(QStringLiteral("lonely"))
                  : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                  QStringLiteral("lc-no-bus")),
            std::move(hooks));
        for (int i = 0; i < 3; ++i)
            n.changes_logged("d: New Follower ann,7\n");
        ASSERT_TRUE(wait_until([&] { return !n.pending(); }));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("No desktop notifications: ", 0), 0u) << lines[0];
        // Lines without a change never reach the service.
        n.changes_logged("a note\n");
        EXPECT_FALSE(n.pending());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("lc-no-bus"));
}

} // namespace
} // namespace lc
