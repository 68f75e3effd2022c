#include "app/main/main_state.h"

#include "api/follower_download.h"
#include "app/main/caption.h"
#include "app/main/mailto.h"

#include <exception>
#include <iostream>
#include <stdexcept>

namespace lc {

namespace {

// Marks INIT as running and keeps Refresh disabled for as long as it runs, whichever way
// it ends.
class InitRun {
public:
    InitRun(bool& running, MainView& view) : running_(running), view_(view) {
        running_ = true;
        view_.set_refresh_enabled(false);
    }
    ~InitRun() {
        running_ = false;
        view_.set_refresh_enabled(true);
    }
    InitRun(const InitRun&) = delete;
    InitRun& operator=(const InitRun&) = delete;

private:
    bool& running_;
    MainView& view_;
};

// Why a channel has no id, as far as the lookup tells: a request that failed has shown its
// error already, and says nothing about the account.
std::string lookup_failure(const std::string& channel_name, bool request_failed) {
    if (channel_name.empty())
        return "No channel is named: none is stored, and the signed-in account is not known.";
    return request_failed ? "The id of the channel \"" + channel_name + "\" could not be looked up."
                          : "No account has the name \"" + channel_name + "\".";
}

} // namespace

MainState::MainState(Services services, const Options& options, const std::string& executable_path)
    : view_(services.view), keeper_(services.view), shell_(services.shell),
      sync_owner_(
          sync, data_dir_, [this] { return init_running_; },
          [this] { return poll.tick_busy != 0; }),
      stages_(services.stages ? std::move(services.stages) : std::make_unique<Stages>()),
      support_mail_(std::move(services.support_mail)), options_(options),
      data_dir_(options.data_dir), channel_override_(options.channel) {
    sync_owner_.add_observer(commits_, SyncOwner::Tier::Keep);
    caption_ = getversion(executable_path);
    view_.set_caption(caption_);
    settings = std::make_unique<IniFile>(data_dir_.file("Lumacast.INI"));
    settings->set_not_stored_handler(
        [this](const std::string& text) { view_.set_status(1, text); });
    bool bad_waves = false;
    insight_ = std::make_unique<InsightWatch>(read_wave_settings(*settings, bad_waves),
                                              [this] { return stages_->account_dates(*this); });
    if (bad_waves)
        view_.set_status(1, wave_settings_problem());
    sync_owner_.add_observer(*insight_);
    trace.trace_file = File::open_unshared(data_dir_.file("log.css"), File::Mode::CreateEmpty);
    trace.names_file = File::open_unshared(data_dir_.file("Names.txt"), File::Mode::CreateEmpty);
    // The counters start as PollState and FollowerSync have them; the response stream and the
    // built-in bot list are set up by their stages.
}

MainState::~MainState() {
    sync_owner_.remove_observer(*insight_);
}

// The follower label hears each commit first (a download showed its total as it read it).
void MainState::committed(const SyncCommitted& commit) {
    if (commit.source != SyncSource::Download)
        view().set_follower_label(std::to_string(commit.total));
}

IniFile& MainState::ini() {
    if (!settings)
        throw std::logic_error("The settings were released at exit");
    return *settings;
}

InitResult MainState::INIT() {
    if (init_running_)
        return InitResult::Ignored; // a Refresh while INIT pumps messages
    if (on_init)
        on_init();
    InitRun run(init_running_, view_);

    view_.set_info_enabled(false);
    sync.store_error.clear();
    keeper_.keep_warning({});
    apply_settings();
    view_.show_window();
    stages_->connect_chat(*this);
    stages_->read_bot_file(*this);
    const std::size_t errors_before = keeper_.errors_shown();
    if (stages_->getID(*this) == 0) {
        exit_status_ = 1;
        exit_reason_ = lookup_failure(sync.channel_name, keeper_.errors_shown() != errors_before);
        return InitResult::ExitProcess;
    }
    stages_->load_saved_followers(*this);
    int download = kDownloadFailed;
    sync.followers_complete = false; // the download refills current_followers from the start
    for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
        download = stages_->getfollowers(*this);
        if (download == kDownloadDone || download == kDownloadRefused)
            break;
    }
    sync.followers_complete = download == kDownloadDone;
    if (download != kDownloadDone) {
        // A partial list must not reach the change log or the follower file: this run ends
        // here, the Info button stays disabled, and Refresh starts over. A refused list has
        // already said why in the view.
        if (download != kDownloadRefused)
            view_.set_view_text("The follower list could not be downloaded (" +
                                std::to_string(kDownloadAttempts) +
                                " attempts). The saved list and the change log are unchanged. "
                                "Press Refresh to try again.");
        view_.set_status(1, "Download failed");
        return InitResult::Incomplete;
    }
    stages_->detect_changes(*this);
    view_.set_info_enabled(true);
    return InitResult::Completed;
}

void MainState::apply_settings() {
    IniFile& s = ini();
    set_checked(CheckBox::OnTop, s.ReadInteger("SCREEN", "OnTop", 1) != 0);
    view_.set_stay_on_top(checked(CheckBox::OnTop));

    WindowGeometry g;
    g.left = s.ReadInteger("SCREEN", "left", 0);
    g.top = s.ReadInteger("SCREEN", "top", 0);
    g.width = s.ReadInteger("SCREEN", "width", 266);
    g.height = s.ReadInteger("SCREEN", "height", 600);
    view_.set_outer_geometry(g);

    set_checked(CheckBox::StatusSound, s.ReadInteger("SOUND", "Status", 0) != 0);
    set_checked(CheckBox::ChatSound, s.ReadInteger("SOUND", "Chat", 1) != 0);
    set_checked(CheckBox::HideBots, s.ReadInteger("BOTS", "HIDE", 1) != 0);
    set_checked(CheckBox::Notify, s.ReadInteger("NOTIFY", "ON", 1) != 0);

    if (channel_override_) {
        sync.channel_name = *channel_override_;
    } else {
        sync.channel_name = s.ReadString("CHANNEL", "NAME", "");
        // Nothing stored yet: the streamer's own channel, not a name built in.
        if (sync.channel_name.empty())
            sync.channel_name = stages_->own_login(*this);
    }
    view_.set_channel_text(sync.channel_name);
}

InitResult MainState::SAVENAMEClick() {
    if (init_running_)
        return InitResult::Ignored;
    const std::string text = view_.channel_text();
    if (!text.empty() && text != sync.channel_name) {
        // A mistyped name must not cost the channel that runs: its id is looked up before
        // anything is stored, joined or downloaded. (An empty box stores no name, which
        // stands for the signed-in account's own channel.)
        std::int64_t id = 0;
        const std::size_t errors_before = keeper_.errors_shown();
        int found = 0;
        {
            InitRun lookup(init_running_, view_); // no second Refresh while it waits
            found = stages_->lookup_id(*this, text, id);
        }
        if (found == 0) {
            const bool request_failed = keeper_.errors_shown() != errors_before;
            const std::string said = lookup_failure(text, request_failed) +
                                     " Lumacast stays on \"" + sync.channel_name + "\".";
            view_.set_channel_text(sync.channel_name);
            keeper_.set_status(1, said);
            if (!request_failed)
                view_.show_error(said);
            return InitResult::NoAccount;
        }
    }
    const std::string before = ini().ReadString("CHANNEL", "NAME", "");
    ini().WriteString("CHANNEL", "NAME", text); // a refused write ends the click here
    channel_override_.reset();                  // from now on the stored name counts
    sync.channel_name = text;
    const InitResult result = INIT();
    if (result == InitResult::ExitProcess && text != before) {
        // The process ends now; left stored, the mistyped name would end every later start
        // the same way until the settings file is edited by hand.
        try {
            ini().WriteString("CHANNEL", "NAME", before);
        } catch (const std::exception& e) {
            std::cerr << "lumacast: the channel name " << before
                      << " could not be stored back: " << e.what() << '\n';
        }
    }
    return result;
}

void MainState::report_sync_problem(std::string text) {
    sync.store_error = text;
    keeper_.keep_warning(std::move(text));
}

void MainState::MAILTOClick() {
    if (support_mail_.empty())
        return; // built without a support mailbox: there is no one to write to
    shell_.open_url(mailto_text(support_mail_, caption_));
}

void MainState::BOTLISTClick() {
    stages_->BOTLISTClick(*this);
}

void MainState::Timer1Timer() {
    stages_->Timer1Timer(*this);
}

void MainState::set_checked(CheckBox box, bool state) {
    if (checks_[index(box)] == state)
        return;
    checks_[index(box)] = state;
    view_.show_check(box, state);
    switch (box) {
    case CheckBox::StatusSound:
        StatusSoundClick();
        break;
    case CheckBox::ChatSound:
        ChatSoundClick();
        break;
    case CheckBox::OnTop:
        OnTopClick();
        break;
    case CheckBox::HideBots:
        HideBotsClick();
        break;
    case CheckBox::Notify:
        NotifyClick();
        break;
    }
}

void MainState::write_check(const char* section, const char* key, CheckBox box) {
    ini().WriteInteger(section, key, checked(box) ? 1 : 0);
}

void MainState::StatusSoundClick() {
    write_check("SOUND", "Status", CheckBox::StatusSound);
}

void MainState::ChatSoundClick() {
    write_check("SOUND", "Chat", CheckBox::ChatSound);
}

void MainState::OnTopClick() {
    write_check("SCREEN", "OnTop", CheckBox::OnTop);
    view_.set_stay_on_top(checked(CheckBox::OnTop));
}

void MainState::HideBotsClick() {
    write_check("BOTS", "HIDE", CheckBox::HideBots);
    poll.poll_countdown = 1;
}

void MainState::NotifyClick() {
    write_check("NOTIFY", "ON", CheckBox::Notify);
}

void MainState::FormDestroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    // When INIT ended the process for want of a channel id, nothing more is stored: the
    // window was never shown at the first start (and the info window does not exist yet),
    // and at a Refresh the window stood where the settings had just put it.
    if (settings) // the window may be half gone
        settings->set_not_stored_handler(
            [](const std::string& text) { std::cerr << "lumacast: " << text << '\n'; });
    if (settings && !exit_status_) {
        // Every write is tried even after one was refused, so that a single bad key does not
        // lose the rest. Nothing is shown at exit; the first reason goes to stderr.
        int refused = 0;
        std::string first_error;
        const auto write = [&](const char* section, const char* key, int value) {
            try {
                settings->WriteInteger(section, key, value);
            } catch (const std::exception& e) {
                if (refused++ == 0)
                    first_error = e.what();
            }
        };
        try {
            const WindowGeometry main = view_.outer_geometry();
            write("SCREEN", "left", main.left);
            write("SCREEN", "top", main.top);
            write("SCREEN", "width", main.width);
            write("SCREEN", "height", main.height);
            if (const auto info = view_.info_geometry()) {
                write("INFO", "left", info->left);
                write("INFO", "top", info->top);
                write("INFO", "width", info->width);
                write("INFO", "height", info->height);
            }
        } catch (const std::exception& e) {
            if (refused++ == 0)
                first_error = e.what();
        }
        if (refused > 0)
            std::cerr << "lumacast: the window geometry was not stored (" << refused
                      << " writes refused): " << first_error << '\n';
    }
    settings.reset();
    trace.trace_file.close();
    trace.names_file.close();
    sync.changes_file.close();
}

} // namespace lc
