#include "app/gui/signal_closer.h"

#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lc::gui {

namespace {

volatile sig_atomic_t g_write_fd = -1;

extern "C" void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    if (g_write_fd >= 0) [[maybe_unused]]
        const auto n = ::write(g_write_fd, &byte, 1);
    errno = saved;
}

} // namespace

SignalCloser::SignalCloser(QWidget& window) : window_(window) {
    if (g_write_fd >= 0)
        throw std::logic_error("Only one signal closer at a time");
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
    g_write_fd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void SignalCloser::drain() {
    char buffer[64];
    bool any = false;
    while (::read(fds_[1], buffer, sizeof buffer) > 0)
        any = true;
    if (any)
        window_.close();
}

} // namespace lc::gui
