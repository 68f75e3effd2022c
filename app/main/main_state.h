// The state of the main window and its logic, without a window: construction, the start-up
// sequence INIT, the handlers of the window's own controls and the shutdown. The Qt window
// owns one MainState and forwards every event of its controls to it.
#pragma once

#include "app/main/main_view.h"
#include "app/main/run_state.h"
#include "app/main/stages.h"
#include "app/main/status_keeper.h"
#include "app/options.h"
#include "app/parts/insight_watch.h"
#include "app/settings.h"
#include "platform/shell.h"
#include "sync/sync_owner.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lc {

// How a run of INIT ended.
enum class InitResult {
    Completed,   // every stage ran
    Incomplete,  // the follower download failed on its last attempt; later stages skipped
    ExitProcess, // the channel has no id: the process ends with exit_status()
    Ignored,     // asked for while INIT was running: not run
    NoAccount,   // Refresh to a name whose id was not found: still on the channel it had
};

class MainState {
public:
    // How often INIT runs the follower download before it gives up.
    static constexpr int kDownloadAttempts = 3;

    struct Services {
        MainView& view;
        Shell& shell;
        std::unique_ptr<Stages> stages; // empty: the stages that do nothing
        std::string support_mail;       // empty: none (Mail me does nothing)
    };

    // The constructor's steps, in order: channel name, caption, data folder, settings object,
    // the two trace files created empty, the counters.
    MainState(Services services, const Options& options, const std::string& executable_path);
    ~MainState();
    MainState(const MainState&) = delete;
    MainState& operator=(const MainState&) = delete;

    // --- handlers of the main window ---
    InitResult FormCreate() { return INIT(); }
    InitResult INIT();
    // Stores the text of CHANNEL, takes it over and runs INIT. Ignored while INIT runs. A
    // name other than the channel's is looked up first: when it has no id, nothing is stored
    // or changed, the box shows the channel again and the window says why (NoAccount).
    InitResult SAVENAMEClick();
    void MAILTOClick();
    void BOTLISTClick();
    void Timer1Timer();
    // Stores the geometry of both windows, releases the settings and closes the files. Never
    // throws; a refused write is passed over (see the definition).
    void FormDestroy();

    // A check box's state. Setting a state that differs runs the box's click handler, the
    // same for a click of the user and for a change made by the program.
    bool checked(CheckBox box) const { return checks_[index(box)]; }
    void set_checked(CheckBox box, bool checked);
    void StatusSoundClick();
    void ChatSoundClick();
    void OnTopClick();
    void HideBotsClick();
    void NotifyClick();

    bool init_running() const { return init_running_; }
    // 1 once INIT found no channel id; the process is to end with it.
    std::optional<int> exit_status() const { return exit_status_; }
    // Why the process ends, for the user; empty while it does not.
    const std::string& exit_reason() const { return exit_reason_; }
    const std::string& caption() const { return caption_; }
    const DataDir& data_dir() const { return data_dir_; }
    const Options& options() const { return options_; }
    // The window as the stages use it (a warning about the user's data stays in panel 1).
    MainView& view() { return keeper_; }
    Stages& stages() { return *stages_; }
    Shell& shell() { return shell_; }

    // --- the state of the run, one object per concern; a stage takes the ones it works on
    FollowerSync sync;
    PollState poll;
    TraceFiles trace;
    std::unique_ptr<IniFile> settings;

    // The one owner of the follower list's commits (see sync_owner.h).
    SyncOwner& sync_owner() { return sync_owner_; }
    // Follow-bot waves among the new followers of every commit, the start-up sequence's too:
    // each run mode hands it where a wave is said.
    InsightWatch& insight() { return *insight_; }

    // What kept the latest INIT from storing the follower list and its change lines; empty
    // when they were stored (or the run did not get that far).
    const std::string& sync_error() const { return sync.store_error; }
    // Says `text` in status panel 1 and keeps it there until the next INIT (a poll's "OK"
    // does not replace it), and makes it the sync error.
    void report_sync_problem(std::string text);

    // Runs as INIT starts, before any of its stages: a background sync gives way to it.
    std::function<void()> on_init;

private:
    static std::size_t index(CheckBox box) { return static_cast<std::size_t>(box); }
    IniFile& ini();
    void apply_settings();
    void write_check(const char* section, const char* key, CheckBox box);

    MainView& view_;
    StatusKeeper keeper_;
    Shell& shell_;
    void committed(const SyncCommitted& commit);
    SyncListener commits_{[this](const SyncCommitted& commit) {
        committed(commit);
    }};
    // Before the stages, so that it outlives the observers they added.
    SyncOwner sync_owner_;
    std::unique_ptr<Stages> stages_;
    std::unique_ptr<InsightWatch> insight_;
    std::string support_mail_;
    Options options_;
    std::string caption_;
    DataDir data_dir_;
    std::optional<std::string> channel_override_; // --channel, until the first Refresh
    std::array<bool, 5> checks_{};                // all unticked, as designed
    bool init_running_ = false;
    bool destroyed_ = false;
    std::optional<int> exit_status_;
    std::string exit_reason_;
};

} // namespace lc
