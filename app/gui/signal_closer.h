// SIGINT and SIGTERM close a window as its close button does. The signal handler only
// raises a flag and writes a byte to a pipe; the GUI thread reads it through a socket
// notifier and closes. The flag also cancels a web request under way, which holds the GUI
// thread until it ends (see CurlClientOptions::cancel).
#pragma once

#include <QObject>
#include <atomic>
#include <csignal>

class QSocketNotifier;
class QWidget;

namespace lc::gui {

class SignalCloser : public QObject {
public:
    // One at a time: installs the handlers, and restores the earlier ones when destroyed.
    explicit SignalCloser(QWidget& window);
    ~SignalCloser() override;
    SignalCloser(const SignalCloser&) = delete;
    SignalCloser& operator=(const SignalCloser&) = delete;

    // Set by SIGINT or SIGTERM since the closer was installed.
    static const std::atomic<bool>& stop_flag();

private:
    void drain();

    QWidget& window_;
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

} // namespace lc::gui
