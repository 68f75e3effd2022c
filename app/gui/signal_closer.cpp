/*
 * Turns a signal into an ordinary close on the GUI thread. The handler gets no object to work
 * with, so it shares file-level state with the one live SignalCloser, whose constructor has the
 * socket pair ready before it installs the handlers. The notifier then leads to drain(), which
 * does the closing.
 */
#include "app/gui/signal_closer.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lc::gui {

namespace {

// -1 means that no closer exists; the constructor also uses it to refuse a second one.
volatile sig_atomic_t g_write_fd = -1;
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_signal(int) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    g_stop.store(true);
    const char byte = 1;
    if (g_write_fd >= 0) [[maybe_unused]]
        const auto n = ::write(g_write_fd, &byte, 1);
    errno = saved;
}

} // namespace

const std::atomic<bool>& SignalCloser::stop_flag() {
    return g_stop;
}

SignalCloser::SignalCloser(QWidget& window) : window_(window) {
    if (g_write_fd >= 0)
        throw std::logic_error("Only one signal closer at a time");
    g_stop = false;
    // Non-blocking on both ends: the handler cannot hang on a full buffer, and the loop in drain()
    // ends once nothing is left.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0)
        throw std::runtime_error("Cannot create the signal pipe");
    g_write_fd = fds_[0];
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &old_int_);
    ::sigaction(SIGTERM, &sa, &old_term_);
}

SignalCloser::~SignalCloser() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
    // Cleared after the old handlers are back and before the descriptors are closed.
    g_write_fd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void SignalCloser::drain() {
    char buffer[64];
    bool any = false;
    // Empties the socket, so several waiting signals lead to one close.
    while (::read(fds_[1], buffer, sizeof buffer) > 0)
        any = true;
    if (!any)
        return;
    // A dialog open now (an error shown, a question asked) would hold the program in its own
    // loop: it goes first, then the window.
    for (int open = 0; open < 16; ++open) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == &window_)
            break;
        if (!modal->close())
            modal->hide(); // a message box without a way to cancel refuses the close
    }
    window_.close();
}

} // namespace lc::gui
