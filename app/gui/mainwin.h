// The main window: every control of the form, forwarding its events to MainState and
// showing what the logic reports. It holds no logic of its own.
#pragma once

#include "app/gui/dialogs.h"
#include "app/gui/qt_shell.h"
#include "app/gui/tray.h"
#include "app/gui/widget_helpers.h"
#include "app/gui/window_frame.h"
#include "app/main/main_state.h"
#include "platform/sound.h"

#include <QMainWindow>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QTimer;
class TFormINFO;

class TMAINWIN : public QMainWindow, public lc::MainView {
    Q_OBJECT
public:
    struct Deps {
        lc::gui::Dialogs* dialogs = nullptr;     // empty: message boxes
        lc::Shell* shell = nullptr;              // empty: the desktop (xdg-open)
        std::unique_ptr<lc::Stages> stages;      // empty: stages that do nothing
        std::optional<std::string> support_mail; // none: the address of the build
        std::optional<bool> tray;                // whether a tray host runs; empty: ask the desktop
    };

    // The components of the form, then the state's constructor. The start-up sequence runs
    // in FormCreate, which the program calls next; the window shows itself once the stored
    // place is applied, and the sequence's progress is seen in it.
    TMAINWIN(const lc::Options& options, const std::string& executable_path, Deps deps);
    ~TMAINWIN() override;

    // Runs INIT; an error is shown in the error dialog and the window stays usable.
    void FormCreate();
    void set_info_window(TFormINFO* info) { info_ = info; }
    lc::MainState& state() { return *state_; }
    std::optional<int> exit_status() const { return state_->exit_status(); }
    // The window was closed, or SIGINT or SIGTERM came (see SignalCloser): the program is
    // ending. A job under way stops at its next pump_messages, and its errors (a request
    // the signal cancelled) are no longer shown.
    bool closing() const;
    const lc::gui::TrayIcon& tray_icon() const { return *tray_; }

    // Runs a handler; any exception it throws is shown in the error dialog, never passed on.
    template <class Handler> void guarded(Handler&& handler) noexcept;

    // The handlers of the controls (also what a click on them runs).
    void SAVENAMEClick();
    // Runs after each Refresh, however it was asked for (live follows subscribe again).
    std::function<void()> on_refreshed;
    // A sync has stored the list (the start-up sequence, a Refresh, a background sync): the
    // tray tells its time.
    void synced();
    void ButtonInfoClick();
    void MAILTOClick();
    void BOTLISTClick();
    void Timer1Timer();
    void CheckBoxClick(lc::CheckBox box, bool checked);

    // --- Screen ---
    void set_view_text(std::string_view text) override;
    void set_view_colour(lc::ViewColour colour) override;
    void set_status(int panel, std::string_view text) override;
    void set_follower_label(std::string_view text) override;
    void set_viewer_label(std::string_view text) override;
    void show_error(std::string_view message) override;
    void pump_messages() override;
    void set_timer_running(bool running) override;
    void beep(lc::Sound sound) override;
    // --- MainView ---
    void set_caption(std::string_view caption) override;
    void set_stay_on_top(bool on_top) override;
    lc::WindowGeometry outer_geometry() const override;
    void set_outer_geometry(const lc::WindowGeometry& geometry) override;
    std::optional<lc::WindowGeometry> info_geometry() const override;
    std::string channel_text() const override;
    void set_channel_text(std::string_view text) override;
    void show_check(lc::CheckBox box, bool checked) override;
    void set_info_enabled(bool enabled) override;
    void set_refresh_enabled(bool enabled) override;
    void show_window() override;
    void run_on_gui_thread(std::function<void()> task) override;
    // --- ChatList (LB) ---
    std::size_t add_item(std::string_view text) override;
    void select_item(std::size_t index) override;
    void remove_first_items(std::size_t count) override;

    // Components, under the names of the form.
    QTimer* Timer1 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QStatusBar* STATUS = nullptr;
    lc::gui::ElidedLabel* STATUS_panel0 = nullptr;
    lc::gui::ElidedLabel* STATUS_panel1 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* CHANNEL = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* VIEWERANZ = nullptr;
    QListWidget* LB = nullptr;
    QCheckBox* StatusSound = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* FOLLOWER = nullptr;
    QCheckBox* ChatSound = nullptr;
    QPushButton* SAVENAME = nullptr;
    QCheckBox* OnTop = nullptr;
    QPushButton* ButtonInfo = nullptr;
    QCheckBox* HideBots = nullptr;
    QCheckBox* Notify = nullptr;
    QPushButton* BOTLIST = nullptr;
    QPushButton* MAILTO = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void create_components(const std::string& support_mail);
    QCheckBox* box(lc::CheckBox which) const;
    void after_init(lc::InitResult result);

    lc::gui::MessageBoxDialogs message_boxes_;
    lc::gui::QtShell desktop_;
    lc::gui::Dialogs* dialogs_;
    lc::SystemSound sound_;
    lc::gui::WindowFrame frame_;
    TFormINFO* info_ = nullptr;
    int pending_select_ = -1;    // the LB row to select when the queued selection runs
    bool select_queued_ = false; // a selection of LB is queued
    bool closing_ = false;
    // The tray icon (none without a tray host) and what its tooltip says.
    void update_tray();
    std::unique_ptr<lc::gui::TrayIcon> tray_;
    std::optional<std::time_t> last_sync_;
    bool ticked_since_sync_ = false;
    std::unique_ptr<lc::MainState> state_;
};

template <class Handler> void TMAINWIN::guarded(Handler&& handler) noexcept {
    lc::gui::run_guarded(std::forward<Handler>(handler), [this](const char* what) {
        if (!closing()) // a job cut off by the close ends without a word
            dialogs_->error(this, what ? QString::fromUtf8(what) : QString());
    });
}

namespace lc::gui {
// The support mailbox of this build; empty when it was built without one.
std::string support_mail();
} // namespace lc::gui
