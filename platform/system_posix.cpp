// The POSIX half of the system layer: descriptors, termios for the key wait,
// positional I/O, locks, file kinds by mode and inode, the stop signals.
#ifndef _WIN32

#include "platform/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <unistd.h>

namespace sys {
namespace {

// The errno of the last failed call of this layer, taken as it failed.
int last_errno = 0;

// Keeps the reason of the call that just failed; returns `result`.
template <typename T>
T failed(T result) {
    last_errno = errno;
    return result;
}

// Read by the stop handlers at any instant: a lock-free atomic is safe there.
// The mode to put back while the key wait has the terminal raw, and the raw
// mode to set again when the run continues after a stop (Ctrl-Z, then fg).
std::atomic<int> output_fd{-1};
std::atomic<const struct termios*> raw_mode_to_undo{nullptr};
std::atomic<const struct termios*> raw_mode_to_redo{nullptr};
struct termios saved_mode;
struct termios raw_mode;

// The null device by its device number, whatever name reaches it.
bool is_null_device(const struct stat& st) {
    static struct stat null_device;
    static const bool known = ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode);
    return known && S_ISCHR(st.st_mode) && st.st_rdev == null_device.st_rdev;
}

#ifdef __linux__
// The fields of a line of /proc/tty/drivers, read by hand: the scanf family
// would bring its whole formatted reader into the program for one table.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Passes over the blanks and then the field at `at`; false when none is left.
bool skip_field(const char*& at) {
    while (is_blank(*at)) ++at;
    if (*at == '\0' || *at == '\n') return false;
    while (*at != '\0' && *at != '\n' && !is_blank(*at)) ++at;
    return true;
}

// The unsigned decimal number after the blanks at `at`, which then stands
// just past its digits; false when no digit stands there or it does not fit.
bool take_number(const char*& at, unsigned& value) {
    while (is_blank(*at)) ++at;
    if (*at < '0' || *at > '9') return false;
    value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        const unsigned digit = static_cast<unsigned>(*at - '0');
        if (value > (~0u - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}
#endif

// Whether a character device is a terminal, told without opening it:
// opening a tape rewinds it, a serial port raises its modem lines, a
// watchdog starts counting. Linux lists every terminal driver with the
// device numbers it serves in /proc/tty/drivers ("serial /dev/ttyS 4 64-111
// serial"); where that table is missing, a terminal counts as a device.
bool is_terminal_device(dev_t number) {
#ifdef __linux__
    std::FILE* table = std::fopen("/proc/tty/drivers", "r");
    if (!table) return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, table)) {
        const char* at = line;
        unsigned driver_major = 0, first = 0, last = 0;
        if (!skip_field(at) || !skip_field(at) || !take_number(at, driver_major) || !take_number(at, first)) continue;
        last = first;
        if (*at == '-' && !take_number(++at, last)) continue;
        found = driver_major == major(number) && minor(number) >= first && minor(number) <= last;
    }
    std::fclose(table);
    return found;
#else
    (void)number;
    return false;
#endif
}

void fill_info(const struct stat& st, file_info& info) {
    info.id.device = static_cast<std::uint64_t>(st.st_dev);
    info.id.inode = static_cast<std::uint64_t>(st.st_ino);
    info.id.known = true;
    info.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __linux__
    info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#else
    info.modified = static_cast<std::int64_t>(st.st_mtime);
#endif
    if (S_ISREG(st.st_mode)) info.kind = file_kind::regular;
    else if (S_ISFIFO(st.st_mode)) info.kind = file_kind::fifo;
    else if (S_ISDIR(st.st_mode)) info.kind = file_kind::directory;
    else if (S_ISSOCK(st.st_mode)) info.kind = file_kind::socket;
    else if (is_null_device(st)) info.kind = file_kind::null_device;
    else if (S_ISCHR(st.st_mode) && is_terminal_device(st.st_rdev)) info.kind = file_kind::terminal;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) info.kind = file_kind::device;
    else info.kind = file_kind::other;
}

// A terminal writes the bytes of one key together, but a slow line (a serial
// console, a remote session) may let them arrive apart: after the first
// byte, each further byte of an unfinished key is waited for this long.
// When none comes, the key has ended there: a lone ESC is the Escape key.
constexpr int kKeyByteWaitMs = 50;

// One byte, waiting for it; false when none came (or the read failed).
bool read_key_byte(unsigned char& byte) {
    ssize_t got;
    do {
        got = ::read(kInput, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
}

// Waits until `fd` is ready for `events`, or `timeout_ms` has passed (-1:
// no limit); an interrupted wait goes on. False when the time ran out or the
// wait failed.
bool wait_for(int fd, short events, int timeout_ms) {
    struct pollfd ready_for = {fd, events, 0};
    int ready;
    do {
        ready = ::poll(&ready_for, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// One byte if it arrives within the wait; false when none came in time.
bool read_key_byte_soon(unsigned char& byte) {
    return wait_for(kInput, POLLIN, kKeyByteWaitMs) && read_key_byte(byte);
}

// Whether a read that failed with the errno in hand is to be made again: an
// interrupted one at once, one on a descriptor that another program made
// non-blocking once its bytes are there (EAGAIN is no end of input).
bool read_again(int fd) {
    if (errno == EINTR) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // A hang-up or an error shows at the read itself; a wait that fails
    // leaves the read's own reason.
    const int why = errno;
    if (wait_for(fd, POLLIN, -1)) return true;
    errno = why;
    return false;
}

}  // namespace

long read_input(char* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = ::read(kInput, buffer, size);
    } while (got < 0 && read_again(kInput));
    return got > 0 ? static_cast<long>(got) : 0;
}

// A standard stream that another program made non-blocking (a pipe it
// shares, a terminal it set so) refuses bytes while it is full: those are
// waited for, since console text has nowhere else to go. Any other failure
// means the console has gone.
void write_stream(int stream, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t put = ::write(stream, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(stream, POLLOUT, -1)) return;
            continue;
        }
        if (put <= 0) return;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

bool is_terminal(int stream) { return ::isatty(stream) == 1; }

void open_closed_standard_streams() {
    for (int stream : {kInput, kOutput, kError}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, since those before it are open.
        const int fd = ::open("/dev/null", O_RDWR);
        if (fd >= 0 && fd != stream) {
            ::dup2(fd, stream);
            ::close(fd);
        }
    }
}

bool raw_terminal() {
    if (::tcgetattr(kInput, &saved_mode) != 0) return false;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    // A stop during the wait must not leave the terminal without echo, and
    // the wait must still take one key once the run goes on after a pause.
    raw_mode_to_undo.store(&saved_mode);
    raw_mode_to_redo.store(&raw_mode);
    return ::tcsetattr(kInput, TCSANOW, &raw_mode) == 0;
}

void restore_terminal() {
    if (!raw_mode_to_undo.load()) return;
    raw_mode_to_redo.store(nullptr);
    ::tcsetattr(kInput, TCSANOW, &saved_mode);
    raw_mode_to_undo.store(nullptr);
}

// One read at a time, so that nothing typed after the key is taken with it.
std::size_t read_key(unsigned char* bytes, std::size_t size, key_continues continues) {
    if (size == 0 || !read_key_byte(bytes[0])) return 0;
    std::size_t count = 1;
    while (count < size && continues(bytes, count) && read_key_byte_soon(bytes[count])) ++count;
    return count;
}

namespace {

// Opens without waiting, then makes the descriptor blocking for its reads or
// writes; -1 when either step fails.
int open_then_block(const char* name, int flags, mode_t mode) {
    const int fd = ::open(name, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return failed(-1);
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        failed(0);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Non-blocking at the open, so that a FIFO given as a DEM cannot hold the
// open for ever.
int open_for_reading(const char* name) { return open_then_block(name, O_RDONLY, 0); }

// Non-blocking at the open, so that a FIFO without a reader fails the open at
// once instead of holding it for ever; the image itself is written with
// ordinary blocking writes.
int open_for_writing(const char* name) { return open_then_block(name, O_WRONLY | O_CREAT, 0666); }

bool describe(int fd, file_info& info) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return failed(false);
    fill_info(st, info);
    if (info.kind == file_kind::device && ::isatty(fd) == 1) info.kind = file_kind::terminal;
    return true;
}

bool describe_name(const char* name, file_info& info) {
    struct stat st;
    if (::stat(name, &st) != 0) return failed(false);
    fill_info(st, info);
    return true;
}

bool describe_named_file(const char* name, file_info& info) { return describe_name(name, info); }

// A private anonymous mapping: pages of zeros made on first touch, the
// address-space limit (ulimit -v) counted against it as the mapping is made.
namespace {

unsigned char* mapped(std::size_t size) {
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : static_cast<unsigned char*>(base);
}

#ifdef MADV_HUGEPAGE
// A huge page serves only a range aligned to its size and wholly inside the
// mapping: the mapping is made one huge page longer and cut to an aligned
// range.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t in_huge_pages(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

unsigned char* mapped_in_huge_pages(std::size_t size) {
    const std::size_t whole = in_huge_pages(size);
    unsigned char* wide = mapped(whole + kHugePage);
    if (!wide) return nullptr;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(wide);
    unsigned char* aligned = wide + ((kHugePage - at % kHugePage) % kHugePage);
    if (aligned > wide) ::munmap(wide, static_cast<std::size_t>(aligned - wide));
    unsigned char* end = aligned + whole;
    if (wide + whole + kHugePage > end) ::munmap(end, static_cast<std::size_t>(wide + whole + kHugePage - end));
    // Where the system gives huge pages unasked, the space still waits for
    // use_huge_pages(): a part that a run never fills must not cost them.
    ::madvise(aligned, whole, MADV_NOHUGEPAGE);
    return aligned;
}
#endif

}  // namespace

// Where the wider mapping that alignment needs does not fit (an address-space
// limit), the space is taken in small pages.
unsigned char* reserve_space(std::size_t& size, bool huge_pages) {
#ifdef MADV_HUGEPAGE
    if (huge_pages) {
        if (unsigned char* base = mapped_in_huge_pages(size)) {
            size = in_huge_pages(size);
            return base;
        }
    }
#else
    (void)huge_pages;
#endif
    unsigned char* base = mapped(size);
    if (!base) return failed<unsigned char*>(nullptr);
    return base;
}

// Space in small pages (the fallback of reserve_space) is not aligned to a
// huge page, or not whole ones: it is left as it is.
void use_huge_pages(unsigned char* base, std::size_t reserved, std::size_t size) {
#ifdef MADV_HUGEPAGE
    if (reinterpret_cast<std::uintptr_t>(base) % kHugePage != 0 || reserved % kHugePage != 0) return;
    ::madvise(base, std::min(in_huge_pages(size), reserved), MADV_HUGEPAGE);
#else
    (void)base;
    (void)reserved;
    (void)size;
#endif
}

void release_space(unsigned char* base, std::size_t size) { ::munmap(base, size); }

const char* last_error_text() { return std::strerror(last_errno); }

bool last_error_was_no_reader() { return last_errno == ENXIO; }

namespace {

// Takes an advisory lock without waiting: false only when another process
// holds one that stands in its way. A file system without locks can hold no
// other run off, and the conversion goes on without one.
bool take_lock(int fd, int operation) {
    int got;
    do {
        got = ::flock(fd, operation | LOCK_NB);
    } while (got != 0 && errno == EINTR);
    if (got != 0) failed(0);
    return got == 0 || (errno != EWOULDBLOCK && errno != EAGAIN);
}

}  // namespace

bool lock_for_writing(int fd) { return take_lock(fd, LOCK_EX); }

bool lock_for_reading(int fd) { return take_lock(fd, LOCK_SH); }

bool write_at(int fd, const unsigned char* bytes, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return failed(false);
        bytes += put;
        size -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

long read_at(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    ssize_t got;
    do {
        got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    } while (got < 0 && read_again(fd));
    return got < 0 ? failed(-1L) : static_cast<long>(got);
}

long write_some(int fd, const unsigned char* bytes, std::size_t size) {
    for (;;) {
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        return put > 0 ? static_cast<long>(put) : failed(-1L);
    }
}

bool make_empty(int fd) { return ::ftruncate(fd, 0) == 0 || failed(false); }

bool close_file(int fd) { return ::close(fd) == 0 || failed(false); }

int duplicate(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? copy : failed(-1);
}

// ---------------------------------------------------------------- stops

namespace {

// Every signal whose default action ends the process, so that none of them
// leaves an unfinished image that only lacks its header: those that end it
// plainly and those that also dump core (SIGABRT to SIGXCPU), which another
// process may send as well. A fault of the program's own (a real SIGSEGV)
// takes the same way out and still dumps core, by the default action.
const int kStopSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#if defined(SIGPOLL) && (!defined(SIGIO) || SIGPOLL != SIGIO)
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// Failed writes come back as errors instead of killing the process silently.
const int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// The real-time signals end the process by default as well; their range is
// known only as the program runs.
template <typename Each>
void for_each_stop_signal(Each each) {
    for (int sig : kStopSignals) each(sig);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
#endif
}

// Async-signal-safe: `sig` with its default action, delivered now.
void raise_by_default(int sig) {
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

// Async-signal-safe calls only: empties the image, puts the terminal back
// and raises the signal again with its default action.
void stop(int sig) {
    const int fd = output_fd.load();
    // A stop has nothing left to try if the cut fails: the header, written
    // last, is still missing from the file.
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    }
    const struct termios* mode = raw_mode_to_undo.load();
    if (mode) (void)::tcsetattr(kInput, TCSANOW, mode);
    raise_by_default(sig);
}

// Ctrl-Z at a key wait: the shell gets the terminal back as it was, and the
// process stops by the default action. Once it runs again the handler is
// put back for the next Ctrl-Z; the raw mode itself is set again on
// SIGCONT, which also comes after a stop no handler sees (SIGSTOP).
void on_stop_key(int sig) {
    const int saved_errno = errno;
    const struct termios* mode = raw_mode_to_undo.load();
    if (mode) (void)::tcsetattr(kInput, TCSANOW, mode);
    raise_by_default(sig);
    struct sigaction again = {};
    again.sa_handler = on_stop_key;
    again.sa_flags = SA_RESTART;
    sigemptyset(&again.sa_mask);
    ::sigaction(sig, &again, nullptr);
    errno = saved_errno;
}

// The run goes on after a stop: a key wait that had the terminal raw has it
// raw again, so that one key still ends it.
void on_continue(int) {
    const int saved_errno = errno;
    const struct termios* mode = raw_mode_to_redo.load();
    if (mode) (void)::tcsetattr(kInput, TCSANOW, mode);
    errno = saved_errno;
}

// Installs `handler` for `sig` only while the signal has its default
// action: one the shell set aside (nohup, a background job) stays ignored,
// and one that the process hosting the converter already handles (a
// fuzzer's timer and crash reports, a sanitizer's fault report) stays its.
void catch_if_default(int sig, const struct sigaction& handler) {
    struct sigaction before;
    if (::sigaction(sig, nullptr, &before) != 0) return;
    if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) return;
    ::sigaction(sig, &handler, nullptr);
}

}  // namespace

void handle_stops() {
    static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the descriptor");
    static_assert(std::atomic<const struct termios*>::is_always_lock_free, "the handler reads the mode");
    struct sigaction on_stop = {};
    on_stop.sa_handler = stop;
    sigemptyset(&on_stop.sa_mask);
    for_each_stop_signal([&](int sig) { sigaddset(&on_stop.sa_mask, sig); });
    for_each_stop_signal([&](int sig) { catch_if_default(sig, on_stop); });

    // A pause and its end come back to the run where it was: the calls they
    // interrupt go on as if nothing had happened, as without handlers.
    struct sigaction pause = {};
    pause.sa_handler = on_stop_key;
    pause.sa_flags = SA_RESTART;
    sigemptyset(&pause.sa_mask);
    catch_if_default(SIGTSTP, pause);
    struct sigaction resume = {};
    resume.sa_handler = on_continue;
    resume.sa_flags = SA_RESTART;
    sigemptyset(&resume.sa_mask);
    catch_if_default(SIGCONT, resume);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : kIgnoredSignals) ::sigaction(sig, &ignore, nullptr);
}

void empty_on_stop(int fd) { output_fd.store(fd); }

}  // namespace sys

#endif
