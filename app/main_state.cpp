#include "app/main_state.h"

#include "api/follower_download.h"
#include "app/caption.h"
#include "app/mailto.h"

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

} // namespace

MainState::MainState(Services services, const Options& options, const std::string& executable_path)
    : view_(services.view), keeper_(services.view), shell_(services.shell),
      stages_(services.stages ? std::move(services.stages) : std::make_unique<Stages>()),
      support_mail_(std::move(services.support_mail)), options_(options),
      data_dir_(options.data_dir), channel_override_(options.channel) {
    sync.channel_name = "vardo";
    caption_ = getversion(executable_path);
    view_.set_caption(caption_);
    settings = std::make_unique<IniFile>(data_dir_.file("Lumacast.INI"));
    settings->set_not_stored_handler(
        [this](const std::string& text) { view_.set_status(1, text); });
    trace.trace_file = File::open_unshared(data_dir_.file("log.css"), File::Mode::CreateEmpty);
    trace.names_file = File::open_unshared(data_dir_.file("Names.txt"), File::Mode::CreateEmpty);
    // The counters start as PollState and FollowerSync have them; the response stream and the
    // built-in bot list are set up by their stages.
}

MainState::~MainState() = default;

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
    sync_error_.clear();
    keeper_.keep_warning({});
    apply_settings();
    view_.show_window();
    stages_->connect_chat(*this);
    stages_->read_bot_file(*this);
    if (stages_->getID(*this) == 0) {
        exit_status_ = 1;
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

    sync.channel_name =
        channel_override_ ? *channel_override_ : s.ReadString("CHANNEL", "NAME", "vardo");
    view_.set_channel_text(sync.channel_name);
}

InitResult MainState::SAVENAMEClick() {
    if (init_running_)
        return InitResult::Ignored;
    const std::string text = view_.channel_text();
    const std::string before = ini().ReadString("CHANNEL", "NAME", "vardo");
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
    sync_error_ = text;
    keeper_.keep_warning(std::move(text));
}

void MainState::MAILTOClick() {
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
