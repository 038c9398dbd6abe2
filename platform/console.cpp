// Console primitives over the standard streams: a shared source of typed
// bytes, the two readers that take lines from it, and the key wait.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

#include "platform/system.h"

namespace console {
namespace {

std::string pending_output;
std::string* scripted_output = nullptr;
bool scripted = false;

// Output to a terminal goes out at every line end, for the person reading
// it. Anywhere else it is gathered and written in pieces of about this size,
// or sooner when the program must wait for input or writes an error line: a
// script that answers a prompt with a long line of wrong keys gets its
// retry lines in a few large writes instead of one write per line.
constexpr std::size_t kGatheredBytes = 64 * 1024;

bool output_to_terminal() {
    static const bool terminal = sys::is_terminal(sys::kOutput);
    return terminal;
}

// Standard input, or the script, one read at a time: the bytes of the last
// read not yet handed to a reader. A line of any length passes through in
// pieces, so that nothing here grows with it.
struct byte_source {
    static constexpr std::size_t kReadSize = 4096;
    std::string bytes;
    std::size_t pos = 0;
    bool ended = false;

    bool fill() {
        if (ended) return false;
        if (scripted) { ended = true; return false; }
        flush();
        char chunk[kReadSize];
        const long got = sys::read_input(chunk, sizeof chunk);
        if (got <= 0) { ended = true; return false; }
        bytes.assign(chunk, static_cast<std::size_t>(got));
        pos = 0;
        return true;
    }

    bool next(char& c) {
        if (pos == bytes.size() && !fill()) return false;
        c = bytes[pos++];
        return true;
    }

    // The next byte of the current line; a CR just before the line end is
    // dropped, so that answers written with CR LF read like answers with LF.
    bool next_in_line(char& c) {
        if (!next(c)) return false;
        if (c == '\r' && (pos < bytes.size() || fill()) && bytes[pos] == '\n') {
            ++pos;
            c = '\n';
        }
        return true;
    }

    // A byte already read and not yet handed out, without reading again.
    bool take_buffered(char& c) {
        if (pos == bytes.size()) return false;
        c = bytes[pos++];
        return true;
    }
};

byte_source source;

// The "%c" reader hands out the bytes of its line as they come. When the
// name reader or the key wait needs the source while it is inside a line,
// the rest of that line is set aside for it: no other reader sees it.
struct char_reader_state {
    bool in_line = false;  // a line of the source begun and its end not yet handed out
    std::string rest;      // the rest of that line, once set aside
    std::size_t rest_pos = 0;

    void set_aside_line() {
        if (!in_line) return;
        in_line = false;
        char c;
        while (source.next_in_line(c)) {
            rest.push_back(c);
            if (c == '\n') break;
        }
    }
};

char_reader_state char_reader;

void append_formatted(std::string& to, const char* format, std::va_list args)
    ORVELAN_PRINTF(2, 0);
void append_formatted(std::string& to, const char* format, std::va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof small) {
        to.append(small, static_cast<std::size_t>(needed));
    } else if (needed >= 0) {
        // Rare: a real such as 1e300 printed with %.4f runs to hundreds of
        // digits, and a file name may be long.
        std::string large(static_cast<std::size_t>(needed) + 1, '\0');
        std::vsnprintf(&large[0], large.size(), format, again);
        large.pop_back();
        to.append(large);
    }
    va_end(again);
}

}  // namespace

void flush() {
    if (pending_output.empty()) return;
    if (scripted_output) {
        scripted_output->append(pending_output);
    } else {
        sys::write_stream(sys::kOutput, pending_output.data(), pending_output.size());
    }
    pending_output.clear();
}

void write_text(const char* text) { pending_output.append(text); }

void write_untrusted(const char* text) {
    if (scripted_output || !output_to_terminal()) {
        write_text(text);
        return;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        const bool control = byte < 0x20 || byte == 0x7F;
        pending_output.push_back(control ? '?' : *p);
    }
}

void write_int(long value) { print("%ld", value); }

void end_line() {
    pending_output.push_back('\n');
    if (scripted_output || output_to_terminal() || pending_output.size() >= kGatheredBytes) flush();
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void vprint(const char* format, std::va_list args) { append_formatted(pending_output, format, args); }

void error_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    verror_line(format, args);
    va_end(args);
}

void verror_line(const char* format, std::va_list args) {
    flush();
    std::string line;
    append_formatted(line, format, args);
    line.push_back('\n');
    if (scripted_output) {
        scripted_output->append(line);
    } else {
        sys::write_stream(sys::kError, line.data(), line.size());
    }
}

// On a terminal the prompt is shown before every read; elsewhere the source
// writes what is gathered before it must wait for more input.
bool read_char(char& c) {
    if (output_to_terminal()) flush();
    if (char_reader.rest_pos < char_reader.rest.size()) {
        c = char_reader.rest[char_reader.rest_pos++];
        if (char_reader.rest_pos == char_reader.rest.size()) {
            std::string().swap(char_reader.rest);
            char_reader.rest_pos = 0;
        }
        return true;
    }
    if (!source.next_in_line(c)) return false;
    char_reader.in_line = c != '\n';
    return true;
}

name_result read_name(char* buffer, std::size_t capacity) {
    if (output_to_terminal()) flush();
    char_reader.set_aside_line();
    char c;
    if (!source.next_in_line(c)) return name_result::ended;
    // Only the first capacity bytes are kept; the count stops there, since
    // one more than fits already makes the line too long.
    std::size_t length = 0;
    while (c != '\n') {
        if (length < capacity) {
            if (length + 1 < capacity) buffer[length] = c;
            ++length;
        }
        if (!source.next_in_line(c)) break;
    }
    if (length + 1 > capacity) {
        if (capacity > 0) buffer[capacity - 1] = '\0';
        return name_result::too_long;
    }
    buffer[length] = '\0';
    return name_result::taken;
}

void wait_key() {
    flush();
    if (scripted || !sys::is_terminal(sys::kInput)) return;
    // A key typed ahead of the wait comes after the line the "%c" reader is in.
    char_reader.set_aside_line();
    char key;
    if (source.take_buffered(key)) return;
    sys::read_one_key();
}

void script(const std::string& input, std::string* output) {
    flush();
    scripted = true;
    scripted_output = output;
    source = byte_source();
    source.bytes = input;
    char_reader = char_reader_state();
    if (!output) scripted = false;
}

}  // namespace console
