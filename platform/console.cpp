// Console primitives over standard input and output: a shared source of typed
// lines, the two readers that take whole lines from it, and the raw key wait.
#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace console {
namespace {

std::string pending_output;
std::string* scripted_output = nullptr;
bool scripted = false;

// Bytes taken from standard input (or the script) and not yet cut into lines.
struct line_source {
    std::string bytes;
    std::size_t pos = 0;
    bool ended = false;

    bool fill() {
        if (ended) return false;
        if (scripted) { ended = true; return false; }
        char chunk[4096];
        ssize_t got;
        do {
            got = ::read(0, chunk, sizeof chunk);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) { ended = true; return false; }
        bytes.erase(0, pos);
        pos = 0;
        bytes.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    // Takes the next typed line, its line end included, into `line`. A last
    // line without a line end is still a line; false only when no character
    // at all is left. A CR just before the line end is dropped, so answers
    // written with CR LF read like answers written with LF.
    bool take_line(std::string& line) {
        flush();
        for (;;) {
            std::size_t end = bytes.find('\n', pos);
            if (end != std::string::npos) {
                line.assign(bytes, pos, end + 1 - pos);
                pos = end + 1;
                if (line.size() >= 2 && line[line.size() - 2] == '\r')
                    line.erase(line.size() - 2, 1);
                return true;
            }
            if (!fill()) {
                if (pos == bytes.size()) return false;
                line.assign(bytes, pos, std::string::npos);
                pos = bytes.size();
                return true;
            }
        }
    }

    bool take_byte(char& c) {
        if (pos == bytes.size()) return false;
        c = bytes[pos++];
        return true;
    }
};

line_source source;

// Each reader keeps the rest of the line it took; neither sees the other's.
struct line_reader {
    std::string line;
    std::size_t pos = 0;

    bool empty() const { return pos == line.size(); }
    bool refill() {
        pos = 0;
        return source.take_line(line);
    }
};

line_reader char_reader;
line_reader name_reader;

struct termios saved_mode;
volatile sig_atomic_t mode_saved = 0;

void restore_terminal_and_reraise(int sig) {
    if (mode_saved) ::tcsetattr(0, TCSANOW, &saved_mode);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

const int kWaitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void flush() {
    if (pending_output.empty()) return;
    if (scripted_output) {
        scripted_output->append(pending_output);
    } else {
        const char* p = pending_output.data();
        std::size_t left = pending_output.size();
        while (left > 0) {
            ssize_t put = ::write(1, p, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;  // nowhere to show it; the run goes on
            p += put;
            left -= static_cast<std::size_t>(put);
        }
    }
    pending_output.clear();
}

void write_text(const char* text) { pending_output.append(text); }

void write_int(long value) { print("%ld", value); }

void end_line() {
    pending_output.push_back('\n');
    flush();
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void vprint(const char* format, std::va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof small) {
        pending_output.append(small, static_cast<std::size_t>(needed));
    } else if (needed >= 0) {
        // Rare: a real such as 1e300 printed with %.4f runs to hundreds of
        // digits, and a file name may be long.
        std::string large(static_cast<std::size_t>(needed) + 1, '\0');
        std::vsnprintf(&large[0], large.size(), format, again);
        large.pop_back();
        pending_output.append(large);
    }
    va_end(again);
}

bool read_char(char& c) {
    if (char_reader.empty() && !char_reader.refill()) return false;
    c = char_reader.line[char_reader.pos++];
    return true;
}

bool read_name(char* buffer, std::size_t capacity) {
    if (name_reader.empty() && !name_reader.refill()) return false;
    std::size_t n = 0;
    while (n + 1 < capacity && !name_reader.empty() &&
           name_reader.line[name_reader.pos] != '\n') {
        buffer[n++] = name_reader.line[name_reader.pos++];
    }
    buffer[n] = '\0';
    return true;
}

void discard_line(std::size_t max_chars) {
    for (std::size_t n = 0; n < max_chars && !name_reader.empty(); ++n) {
        if (name_reader.line[name_reader.pos++] == '\n') break;
    }
}

void wait_key() {
    flush();
    if (scripted || !::isatty(0)) return;
    char key;
    if (source.take_byte(key)) return;  // a key typed ahead of the wait

    if (::tcgetattr(0, &saved_mode) != 0) return;
    struct termios raw = saved_mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    struct sigaction restore = {};
    restore.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[sizeof kWaitSignals / sizeof kWaitSignals[0]];
    for (std::size_t k = 0; k < sizeof kWaitSignals / sizeof kWaitSignals[0]; ++k)
        ::sigaction(kWaitSignals[k], &restore, &previous[k]);
    mode_saved = 1;

    if (::tcsetattr(0, TCSANOW, &raw) == 0) {
        ssize_t got;
        do {
            got = ::read(0, &key, 1);
        } while (got < 0 && errno == EINTR);
    }

    ::tcsetattr(0, TCSANOW, &saved_mode);
    mode_saved = 0;
    for (std::size_t k = 0; k < sizeof kWaitSignals / sizeof kWaitSignals[0]; ++k)
        ::sigaction(kWaitSignals[k], &previous[k], nullptr);
}

void script(const std::string& input, std::string* output) {
    flush();
    scripted = true;
    scripted_output = output;
    source = line_source();
    source.bytes = input;
    char_reader = line_reader();
    name_reader = line_reader();
    if (!output) scripted = false;
}

}  // namespace console
