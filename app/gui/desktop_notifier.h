// Desktop notifications of the changes a sync or a follow logged, through the desktop's
// notification service (org.freedesktop.Notifications on the session bus). One notification
// of ours stands at a time: each replaces the one before. A click on it shows the info
// window. Without a service nothing breaks: the status bar says so once.
#pragma once

#include "info/change_notice.h"
#include "sync/sync_owner.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TMAINWIN;

namespace lc::gui {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> enabled;                  // the Notify box; empty: on
        std::function<void()> clicked;                  // the notification's default action
        std::function<void(const std::string&)> status; // the one line about a missing service
    };

    DesktopNotifier(QDBusConnection bus, Hooks hooks);
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // The change log lines of one sync or one follow: one notification when they hold a
    // change and the box is ticked, nothing otherwise.
    void changes_logged(std::string_view lines);
    // A follow-bot wave's line: said in the notification of the commit's changes, which is
    // told next (a notice of its own would be replaced by that one at once).
    void wave_found(std::string_view line) { wave_ = line; }

    // Hears every commit of `owner` (a sync, a follow) from now until this object ends.
    void observe(SyncOwner& owner);

    // The id the service gave our latest notification; 0 before the first.
    std::uint32_t notification_id() const { return id_; }
    // Whether the status bar has been told that there is no service.
    bool told_unavailable() const { return told_; }
    // Whether a notification is still on its way to the service.
    bool pending() const { return in_flight_ || queued_.has_value(); }

private Q_SLOTS:
    void action_invoked(uint id, const QString& action);

private:
    void send(const ChangeNotice& notice);
    void unavailable(const QString& why);

    QDBusConnection bus_;
    Hooks hooks_;
    std::uint32_t id_ = 0;
    bool in_flight_ = false;             // a Notify call awaits its answer
    std::optional<ChangeNotice> queued_; // the newest notice that came meanwhile
    bool told_ = false;
    std::string wave_; // the wave line of the commit being told
    SyncListener listener_{[this](const SyncCommitted& c) {
        changes_logged(c.logged);
    }};
    SyncOwner* owner_ = nullptr; // what listener_ hears
};

// The program's notifier: on the session bus, ticked by the window's Notify box, a click
// shows the info window, the missing service is said in the status bar. It hears every
// commit of the window's follower list.
std::unique_ptr<DesktopNotifier> make_desktop_notifier(TMAINWIN& window, QDBusConnection bus);

} // namespace lc::gui
