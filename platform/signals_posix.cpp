// The POSIX stop handlers: a signal that ends the run empties the image and
// restores the terminal with async-signal-safe calls only, then re-raises.
#ifndef _WIN32

#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "platform/system.h"

namespace sys {
namespace {

// Read by the handler at any instant: a lock-free atomic is safe there.
std::atomic<int> output_fd{-1};
std::atomic<const struct termios*> terminal_mode{nullptr};

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Failed writes come back as errors instead of killing the process silently.
const int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

void stop(int sig) {
    const int fd = output_fd.load();
    // A stop has nothing left to try if the cut fails: the header, written
    // last, is still missing from the file.
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    }
    const struct termios* mode = terminal_mode.load();
    if (mode) (void)::tcsetattr(kInput, TCSANOW, mode);

    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(sig);
}

}  // namespace

void handle_stops() {
    static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the descriptor");
    static_assert(std::atomic<const struct termios*>::is_always_lock_free, "the handler reads the mode");
    struct sigaction on_stop = {};
    on_stop.sa_handler = stop;
    sigemptyset(&on_stop.sa_mask);
    for (int sig : kStopSignals) sigaddset(&on_stop.sa_mask, sig);
    for (int sig : kStopSignals) {
        // A signal the shell set aside (nohup, a background job) stays aside.
        struct sigaction before;
        if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &on_stop, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : kIgnoredSignals) ::sigaction(sig, &ignore, nullptr);
}

void empty_on_stop(int fd) { output_fd.store(fd); }

void restore_on_stop(const struct termios* mode) { terminal_mode.store(mode); }

}  // namespace sys

#endif
