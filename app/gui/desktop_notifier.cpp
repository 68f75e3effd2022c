/*
 * Turns the log lines of each commit into a desktop notification, sent over D-Bus without blocking
 * the window. The observer passes a commit to changes_logged, which sends the notice at once or,
 * while a call awaits its answer, parks it in queued_. The id in the answer goes into the next
 * call, so that the service replaces the old notification, and clicks are matched against it. A
 * wave line has to be set before the commit it belongs to, since changes_logged uses it up.
 */
#include "app/gui/desktop_notifier.h"

#include "app/gui/mainwin.h"
#include "app/main/main_state.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace lc::gui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// A service that does not answer must not keep a notice from the next one for long; the
// window never waits for it either way.
constexpr int kCallTimeoutMs = 10000;

QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, Hooks hooks)
    : bus_(std::move(bus)), hooks_(std::move(hooks)) {
    if (bus_.isConnected())
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(action_invoked(uint, QString)));
}

DesktopNotifier::~DesktopNotifier() {
    // The owner holds listener_, whose function captures this object, so it must be taken off
    // before the members go. The owner must therefore still be alive here.
    if (owner_)
        owner_->remove_observer(listener_);
}

void DesktopNotifier::changes_logged(std::string_view lines) {
    // Taken before the enabled test, so the wave line of a commit that is not shown cannot turn up
    // in the notice of a later one.
    const std::string wave = std::exchange(wave_, {});
    if (hooks_.enabled && !hooks_.enabled())
        return;
    ChangeNotice notice = change_notice(lines);
    // The wave text replaces the body, and its head is cut because the summary already says it:
    // "Follow wave: 40 logins" with an empty summary gives "Follow wave" above "40 logins".
    if (!wave.empty()) {
        static constexpr std::string_view kHead = "Follow wave: ";
        notice.summary = notice.summary.empty() ? "Follow wave" : "Follow wave, " + notice.summary;
        notice.body = wave.substr(0, kHead.size()) == kHead ? wave.substr(kHead.size()) : wave;
    }
    if (notice.summary.empty())
        return;
    // Only the newest notice waits: if B and then C arrive while A is under way, C is sent next
    // and B is dropped.
    if (in_flight_) {
        // Sent once the service has told the id of the one under way, so that it replaces
        // that one instead of standing beside it.
        queued_ = std::move(notice);
        return;
    }
    send(notice);
}

void DesktopNotifier::send(const ChangeNotice& notice) {
    if (!bus_.isConnected()) {
        unavailable(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify takes its arguments by position and exact D-Bus type, hence the casts below. An id of
    // 0 asks for a new notification, and -1 leaves the expiry to the service.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.lumacast.Lumacast"));
    // The service may read the body (not the summary) as markup: names are shown as they
    // are, never as tags.
    call << QStringLiteral("Lumacast") << static_cast<uint>(id_) << QStringLiteral("lumacast")
         << text(notice.summary) << text(notice.body).toHtmlEscaped()
         << QStringList{kDefaultAction, QStringLiteral("Show changes")} << hints
         << static_cast<int>(-1);
    in_flight_ = true;
    // The watcher is a child of this object, which is also the context of the connection, so the
    // lambda does not run once the notifier is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        in_flight_ = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            unavailable(reply.error().message().isEmpty() ? reply.error().name()
                                                          : reply.error().message());
        else
            id_ = reply.value();
        // Reached after an error as well, so a failed call does not strand the waiting notice.
        // in_flight_ is already false here and send sets it again, which keeps one call under way
        // at a time.
        if (queued_) {
            const ChangeNotice next = std::move(*queued_);
            queued_.reset();
            send(next);
        }
    });
}

void DesktopNotifier::unavailable(const QString& why) {
    if (told_)
        return;
    told_ = true;
    if (hooks_.status)
        hooks_.status("No desktop notifications: " + why.left(200).toStdString());
}

void DesktopNotifier::observe(SyncOwner& owner) {
    // listener_ follows one owner at a time, so it leaves the earlier one first.
    if (owner_)
        owner_->remove_observer(listener_);
    owner_ = &owner;
    owner.add_observer(listener_);
}

void DesktopNotifier::action_invoked(uint id, const QString& action) {
    // The signal also arrives for notifications of other programs, so the id must be ours; 0 means
    // that none has been answered yet.
    if (id == 0 || id != id_ || action != kDefaultAction)
        return;
    if (hooks_.clicked)
        hooks_.clicked();
}

std::unique_ptr<DesktopNotifier> make_desktop_notifier(TMAINWIN& window, QDBusConnection bus) {
    // The hooks hold the window by reference, so it must outlive the notifier.
    DesktopNotifier::Hooks hooks;
    hooks.enabled = [&window] {
        return window.state().checked(CheckBox::Notify);
    };
    hooks.clicked = [&window] {
        window.ButtonInfoClick();
    };
    hooks.status = [&window](const std::string& line) {
        window.set_status(1, line);
    };
    auto notifier = std::make_unique<DesktopNotifier>(std::move(bus), std::move(hooks));
    notifier->observe(window.state().sync_owner());
    return notifier;
}

} // namespace lc::gui
