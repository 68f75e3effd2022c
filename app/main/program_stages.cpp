#include "app/main/program_stages.h"

#include "api/follower_download.h"
#include "api/service_factory.h"
#include "app/main/main_state.h"
#include "app/parts/live_follows.h"
#include "chat/chat_handlers.h"
#include "chat/chat_setup.h"
#include "followers/bot_list.h"
#include "followers/change_log.h"
#include "followers/follower_file.h"

#include <filesystem>
#include <future>
#include <utility>

namespace lc {

static_assert(chat_nickname == kChatNickname, "the chat nickname is one of the built-in bots");

namespace {

// Ticks from one poll to the next: 7 ticks of 5 seconds.
constexpr std::int32_t kTicksPerPoll = 7;

// Marks a tick as running for as long as it runs, whichever way it ends.
class BusyTick {
public:
    explicit BusyTick(std::int32_t& busy) : busy_(busy) { busy_ = 1; }
    ~BusyTick() { busy_ = 0; }
    BusyTick(const BusyTick&) = delete;
    BusyTick& operator=(const BusyTick&) = delete;

private:
    std::int32_t& busy_;
};

// The service's errors that it has not shown yet (no connection, a reply that is no answer)
// go the way the stages' failures go: thrown, to the error dialog of the step under way.
void shown(const Error& error) {
    if (!error.told)
        throw std::runtime_error(error.text);
}

} // namespace

ProgramStages::ProgramStages(ProgramStagesConfig config) : config_(std::move(config)) {}

// The chat client goes first: its reader thread ends before the handlers it feeds.
ProgramStages::~ProgramStages() {
    if (overlay_owner_)
        overlay_owner_->remove_observer(*overlay_);
    IRC.reset();
    finish_loading(true);
}

void ProgramStages::finish_loading(bool quietly) {
    if (!loading_.valid())
        return;
    const std::shared_future<void> loading = std::exchange(loading_, {});
    if (quietly)
        loading.wait();
    else
        loading.get();
}

std::unique_ptr<HttpClient> ProgramStages::make_http(MainState& s,
                                                     const std::atomic<bool>* cancel) {
    const HttpCredentials credentials = config_.credentials();
    if (config_.make_http)
        return config_.make_http(credentials);
    CurlClientOptions options;
    options.ca_file = s.options().ca_file;
    options.cancel = cancel;
    return std::make_unique<CurlHttpClient>(credentials, options);
}

WebChannel& ProgramStages::web(MainState& s) {
    if (!web_) {
        http_ = make_http(s, config_.cancel);
        observer_ = std::make_unique<ScreenObserver>(s.view());
        web_ = std::make_unique<WebChannel>(
            *http_, *observer_, ApiHosts{s.options().api_host, s.options().chatter_host});
    }
    return *web_;
}

ApiKind ProgramStages::api_kind(const MainState& s) const {
    if (s.options().api)
        return *s.options().api;
    if (s.settings)
        return parse_api_kind(s.settings->ReadString("SERVICE", "API", "helix"))
            .value_or(ApiKind::Helix);
    return ApiKind::Helix;
}

ChannelService& ProgramStages::service(MainState& s) {
    if (service_)
        return *service_;
    WebChannel& w = web(s);
    ServiceSetup setup;
    setup.kind = api_kind(s);
    if (setup.kind == ApiKind::Helix) {
        access_ = config_.access;
        if (!access_) {
            const HttpCredentials credentials = config_.credentials();
            access_ =
                std::make_shared<FixedAccess>(credentials.client_id, credentials.access_token);
        }
        setup.access = access_.get();
        setup.pacing = observer_pacing(*observer_);
        setup.seen_moderators = [moderators = seen_moderators_] {
            return moderators->logins();
        };
    }
    service_ = make_channel_service(w, std::move(setup));
    return *service_;
}

std::string ProgramStages::own_login(MainState&) {
    if (own_login_.empty() && config_.own_login)
        own_login_ = config_.own_login();
    return own_login_;
}

void ProgramStages::connect_chat(MainState& s) {
    if (!config_.chat)
        return;
    if (!IRC) {
        MainView& view = s.view();
        chat_view_ =
            std::make_unique<ChatView>(view, view, [&s] { return s.checked(CheckBox::ChatSound); });
        IRC = std::make_unique<IrcClient>(*chat_view_);
        IRC->set_ca_file(s.options().ca_file);
        IRC->set_raw_events(false); // the window does nothing with them
        if (api_kind(s) == ApiKind::Helix) {
            // The moderator badges stand in for a moderator list that only the
            // broadcaster's own sign-in may read.
            IRC->set_capabilities(std::string(chat_tag_capabilities));
            IRC->set_seen_moderators(seen_moderators_);
        }
        // The I/O thread only queues; the window delivers the events on its own thread.
        IrcClient* client = IRC.get();
        IRC->queue().set_wake(
            [&view, client] { view.run_on_gui_thread([client] { client->dispatch_events(); }); });
    }
    if (s.settings)
        chat_view_->set_max_lines(chat_lines_setting(s.settings->ReadInteger(
            "CHAT", "LINES", static_cast<std::int32_t>(kDefaultChatLines))));
    chat_setup(*IRC, parse_chat_server(s.options().chat_server), config_.credentials().access_token,
               s.sync.channel_name);
}

void ProgramStages::read_bot_file(MainState& s) {
    lc::read_bot_file(s.poll.bot_list, s.data_dir());
}

int ProgramStages::getID(MainState& s) {
    return lookup_id(s, s.sync.channel_name, s.sync.channel_id);
}

int ProgramStages::lookup_id(MainState& s, std::string_view channel_name, std::int64_t& id) {
    id = 0;
    const Result<UserId> found = service(s).getID(channel_name);
    if (!found)
        return shown(found.error()), 0;
    id = *found;
    return 1;
}

void ProgramStages::load_saved_followers(MainState& s) {
    finish_loading();
    s.sync.follower_file_unreadable.clear();
    // Read on a second thread while the first pages are requested: the download waits for the
    // list before it takes a follower, and getfollowers does not return before it is read.
    loading_ = std::async(std::launch::async, [&s] {
                   const Status loaded =
                       foll_load(s.sync.saved_followers, s.data_dir(), s.sync.channel_name);
                   if (!loaded)
                       s.sync.follower_file_unreadable = loaded.error().empty()
                                                             ? "cannot read the follower file"
                                                             : loaded.error();
               }).share();
}

std::size_t ProgramStages::trace_limit(const MainState& s) {
    // [TRACE] KEEP_MB=: the newest answers a download leaves in "log.css"; 0 keeps none.
    constexpr std::int32_t kMostMegabytes = 4096;
    const std::int32_t megabytes =
        s.settings ? s.settings->ReadInteger("TRACE", "KEEP_MB",
                                             static_cast<std::int32_t>(kDefaultTraceBytes >> 20))
                   : static_cast<std::int32_t>(kDefaultTraceBytes >> 20);
    if (megabytes < 0 || megabytes > kMostMegabytes)
        return kDefaultTraceBytes;
    return static_cast<std::size_t>(megabytes) << 20;
}

int ProgramStages::getfollowers(MainState& s) {
    // The pages' rows are taken into a list of the download's own on a second thread, and the
    // list is handed over when the download is over (also when it fails): the window, which
    // keeps running while pages are awaited, never reads a list that is being filled.
    foll_list taking;
    FollowerDownload d{web(s), s.trace.trace_file,    s.trace.names_file,   s.sync.saved_followers,
                       taking, s.sync.follower_total, s.poll.poll_countdown};
    d.file_text = &s.sync.current_file_text;
    d.trace_limit = trace_limit(s);
    foll_clr(s.sync.current_followers);
    struct HandOver {
        foll_list& from;
        foll_list& to;
        ~HandOver() { to.swap(from); }
    } hand_over{taking, s.sync.current_followers};
    if (loading_.valid())
        d.saved_ready = [loading = loading_] {
            loading.wait();
        };
    struct Loaded {
        ProgramStages& stages;
        ~Loaded() { stages.finish_loading(true); } // also when the download throws
    } loaded{*this};
    const Result<Downloaded> result =
        service(s).getfollowers(d, s.sync.channel_id, s.sync.follower_offset);
    if (!result)
        shown(result.error()); // not shown yet: the step ends here, as with a throw
    finish_loading();          // what the reading threw
    if (result)
        return kDownloadDone;
    return result.error().kind == Error::Kind::Refused ? kDownloadRefused : kDownloadFailed;
}

void ProgramStages::detect_changes(MainState& s) {
    finish_loading();
    overlay(s); // its files follow from the first commit on
    (void)s.sync_owner().commit_download(
        [&s](std::string problem) { s.report_sync_problem(std::move(problem)); });
}

OverlayFiles& ProgramStages::overlay(MainState& s) {
    if (!overlay_) {
        const std::string folder =
            s.settings ? s.settings->ReadString("OVERLAY", "DIR", "") : std::string();
        MainView& view = s.view();
        overlay_ = std::make_unique<OverlayFiles>(
            folder, [&view](std::string_view text) { view.set_status(1, text); });
        s.sync_owner().add_observer(*overlay_, SyncOwner::Tier::Keep);
        overlay_owner_ = &s.sync_owner();
    }
    return *overlay_;
}

void ProgramStages::BOTLISTClick(MainState& s) {
    const std::string path = bot_file_path(s.data_dir());
    if (!std::filesystem::exists(path)) {
        s.view().set_status(1, "No bot file yet: create " + path);
        return;
    }
    s.shell().open_file(path);
}

Activity activity(std::int32_t& chatter_count, std::int32_t chatter_count_new, bool status_sound) {
    Activity a;
    if (chatter_count_new == chatter_count) {
        a.colour = chatter_count != 0 ? ViewColour::Yellow : ViewColour::Window;
        return a;
    }
    const bool rose = chatter_count_new > chatter_count;
    a.colour = rose ? ViewColour::Green : ViewColour::Red;
    if (status_sound)
        a.sound = rose ? Sound::Warning : Sound::Error;
    chatter_count = chatter_count_new;
    return a;
}

void ProgramStages::Timer1Timer(MainState& s) {
    if (s.poll.tick_busy)
        return; // a tick inside a running one (its dialog or message pump)
    const BusyTick busy(s.poll.tick_busy);
    MainView& view = s.view();
    try {
        if (--s.poll.poll_countdown <= 0) {
            ChannelService& api = service(s);
            if (const Result<Viewers> viewers = api.getviewer(s.sync.channel_id))
                viewers_ = viewers->count;
            else if (shown(viewers.error()); viewers.error().kind == Error::Kind::Refused)
                viewers_ = 0; // the label went back to "0"
            ChatterPoll poll{s.sync.channel_name,
                             s.sync.channel_id,
                             s.poll.bot_list,
                             s.sync.current_followers,
                             s.checked(CheckBox::HideBots),
                             *chatter_names_,
                             view_text_,
                             s.poll.chatter_count_new};
            if (const Result<Chatters> chatters = api.online(poll); !chatters)
                shown(chatters.error());
            overlay(s).after_poll(s.poll.chatter_count_new, viewers_);
            s.poll.poll_countdown = kTicksPerPoll;
        }
    } catch (const StopRequested&) {
        throw; // the program is ending: nothing more to show
    } catch (const std::exception& e) {
        // The countdown stays at 0 or below, so the next tick polls again. The dialog is
        // shown while the tick still counts as busy.
        view.show_error(e.what());
        return;
    }
    view.set_status(0, std::to_string(s.poll.poll_countdown));
    const Activity a =
        activity(s.poll.chatter_count, s.poll.chatter_count_new, s.checked(CheckBox::StatusSound));
    view.set_view_colour(a.colour);
    if (a.sound)
        view.beep(*a.sound);
}

} // namespace lc
