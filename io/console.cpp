// Console primitives over the standard streams: a shared source of typed
// bytes, the two readers that take lines from it, and the key wait.
#include "io/console.h"

#include <cstdarg>
#include <cstdio>

#include "io/key_sequence.h"
#include "io/messages.h"
#include "platform/system.h"

namespace console {
namespace {

// Output to a terminal goes out at every line end, for the person reading
// it. Anywhere else it is gathered and written in pieces of up to this size,
// or sooner when the program must wait for input or writes an error line: a
// script that answers a prompt with a long line of wrong keys gets its
// retry lines in a few large writes instead of one write per line. The
// buffer is static, so that no output ever needs memory that may be short.
constexpr std::size_t kGatheredBytes = 64 * 1024;
char pending_output[kGatheredBytes];
std::size_t pending_used = 0;

std::string* scripted_output = nullptr;
bool scripted = false;
std::string scripted_input;

// The longest error line; a longer one (only a very long file name makes
// one) is cut there. It is formatted on the stack, so that the line that
// says memory ran out needs none.
constexpr std::size_t kErrorLineBytes = 1024;

bool output_to_terminal() {
    static const bool terminal = sys::is_terminal(sys::kOutput);
    return terminal;
}

// Standard input, or the script, one read at a time: the bytes of the last
// read not yet handed to a reader. A line of any length passes through in
// pieces, so that nothing here grows with it.
struct byte_source {
    static constexpr std::size_t kReadSize = 4096;
    char bytes[kReadSize];
    std::size_t length = 0;
    std::size_t pos = 0;
    std::size_t script_pos = 0;  // how much of the script has been read
    bool ended = false;

    bool fill() {
        if (ended) return false;
        long got;
        if (scripted) {
            const std::size_t left = scripted_input.size() - script_pos;
            got = static_cast<long>(left < kReadSize ? left : kReadSize);
            scripted_input.copy(bytes, static_cast<std::size_t>(got), script_pos);
            script_pos += static_cast<std::size_t>(got);
        } else {
            flush();
            got = sys::read_input(bytes, kReadSize);
        }
        if (got <= 0) {
            ended = true;
            return false;
        }
        length = static_cast<std::size_t>(got);
        pos = 0;
        return true;
    }

    bool next(char& c) {
        if (pos == length && !fill()) return false;
        c = bytes[pos++];
        return true;
    }

    // The next byte of the current line; a CR just before the line end is
    // dropped, so that answers written with CR LF read like answers with LF.
    bool next_in_line(char& c) {
        if (!next(c)) return false;
        if (c == '\r' && (pos < length || fill()) && bytes[pos] == '\n') {
            ++pos;
            c = '\n';
        }
        return true;
    }

    std::size_t buffered() const { return length - pos; }
    const char* at() const { return bytes + pos; }
    void skip(std::size_t count) { pos += count; }
    // Bytes read past a key press, which are typed input like any other:
    // they become the next bytes the readers take. Only called when nothing
    // is buffered.
    void give_back(const unsigned char* extra, std::size_t count) {
        for (std::size_t k = 0; k < count && k < kReadSize; ++k) bytes[k] = static_cast<char>(extra[k]);
        length = count < kReadSize ? count : kReadSize;
        pos = 0;
    }
};

byte_source source;

// The "%c" reader hands out the bytes of its line as they come. When the
// name reader or the key wait needs the source while it is inside a line,
// the rest of that line is set aside for it: no other reader sees it. Only
// its first kKeptBytes bytes are kept, and the line end: the mode choice
// uses the first byte it likes and never the rest, and a terminal sends no
// longer line (its line editor holds 4095 characters); the rest of a longer
// line, which only a file or a pipe can give, is passed over as it is read,
// so that memory stays the same for a line of any length.
struct char_reader_state {
    static constexpr std::size_t kKeptBytes = 4095;
    bool in_line = false;  // a line of the source begun and its end not yet handed out
    char rest[kKeptBytes + 1];  // what is set aside of that line, its line end included
    std::size_t rest_length = 0;
    std::size_t rest_pos = 0;

    void set_aside_line() {
        if (!in_line) return;
        in_line = false;
        rest_length = rest_pos = 0;
        char c;
        while (source.next_in_line(c)) {
            if (c == '\n') {
                rest[rest_length++] = c;
                break;
            }
            if (rest_length < kKeptBytes) rest[rest_length++] = c;
        }
    }

    bool take(char& c) {
        if (rest_pos == rest_length) return false;
        c = rest[rest_pos++];
        return true;
    }
};

char_reader_state char_reader;

// Appends formatted text to the pending output, written out first if the
// text does not fit after it. Text longer than the whole buffer (nothing the
// converter prints comes near it) is cut at its end.
void append_formatted(const char* format, std::va_list args) ORVELAN_PRINTF(1, 0);
void append_formatted(const char* format, std::va_list args) {
    va_list again;
    va_copy(again, args);
    const std::size_t room = kGatheredBytes - pending_used;
    int needed = std::vsnprintf(pending_output + pending_used, room, format, args);
    if (needed >= 0 && static_cast<std::size_t>(needed) >= room && pending_used > 0) {
        flush();
        needed = std::vsnprintf(pending_output, kGatheredBytes, format, again);
    }
    va_end(again);
    if (needed < 0) return;
    const std::size_t written = static_cast<std::size_t>(needed);
    const std::size_t kept = kGatheredBytes - pending_used - 1;
    pending_used += written < kept ? written : kept;
}

}  // namespace

void flush() {
    if (pending_used == 0) return;
    if (scripted_output) {
        scripted_output->append(pending_output, pending_used);
    } else {
        sys::write_stream(sys::kOutput, pending_output, pending_used);
    }
    pending_used = 0;
}

namespace {

void append_byte(char c) {
    if (pending_used == kGatheredBytes) flush();
    pending_output[pending_used++] = c;
}

}  // namespace

void write_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) append_byte(*p);
}

void write_untrusted(const char* text) {
    if (scripted_output || !output_to_terminal()) {
        write_text(text);
        return;
    }
    char shown[messages::kLineBytes];
    messages::mask_name(text, shown, sizeof shown);
    write_text(shown);
}

void write_int(long value) { print("%ld", value); }

void end_line() {
    append_byte('\n');
    if (scripted_output || output_to_terminal()) flush();
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void vprint(const char* format, std::va_list args) { append_formatted(format, args); }

void error_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    verror_line(format, args);
    va_end(args);
}

void verror_line(const char* format, std::va_list args) {
    flush();
    char line[kErrorLineBytes];
    int length = std::vsnprintf(line, sizeof line - 1, format, args);
    if (length < 0) length = 0;
    std::size_t used = static_cast<std::size_t>(length) < sizeof line - 2 ? static_cast<std::size_t>(length)
                                                                          : sizeof line - 2;
    line[used++] = '\n';
    if (scripted_output) {
        scripted_output->append(line, used);
    } else {
        sys::write_stream(sys::kError, line, used);
    }
}

// On a terminal the prompt is shown before every read; elsewhere the source
// writes what is gathered before it must wait for more input.
bool read_char(char& c) {
    if (output_to_terminal()) flush();
    if (char_reader.take(c)) return true;
    if (!source.next_in_line(c)) return false;
    char_reader.in_line = c != '\n';
    return true;
}

name_result read_name(char* buffer, std::size_t capacity, std::size_t* typed) {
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
    if (typed) *typed = length;
    if (length + 1 > capacity) {
        if (capacity > 0) buffer[capacity - 1] = '\0';
        return name_result::too_long;
    }
    buffer[length] = '\0';
    return name_result::taken;
}

namespace {

// A key whose bytes so far are all of it and say that more follow.
bool key_continues(const unsigned char* bytes, std::size_t count) {
    bool complete = false;
    return key_sequence::key_length(bytes, count, complete) == count && !complete;
}

}  // namespace

// One key press is all the bytes one key sends: an arrow or a function key
// is an escape sequence, a letter with an accent two or more UTF-8 bytes.
// Taken one byte at a time, the rest would reach the mode choice as wrong
// answers, or the shell after the closing wait as typed text.
void wait_key() {
    flush();
    if (scripted || !sys::is_terminal(sys::kInput)) return;
    // A key typed ahead of the wait comes after the line the "%c" reader is in.
    char_reader.set_aside_line();
    bool complete = false;
    if (source.buffered() > 0) {
        const auto* typed = reinterpret_cast<const unsigned char*>(source.at());
        source.skip(key_sequence::key_length(typed, source.buffered(), complete));
        return;
    }
    unsigned char key[key_sequence::kMaxKeyBytes];
    std::size_t got = 0;
    if (sys::raw_terminal()) got = sys::read_key(key, sizeof key, key_continues);
    sys::restore_terminal();
    if (got == 0) return;
    const std::size_t length = key_sequence::key_length(key, got, complete);
    if (length < got) source.give_back(key + length, got - length);
}

void script(const std::string& input, std::string* output) {
    flush();
    scripted = true;
    scripted_output = output;
    scripted_input = input;
    source = byte_source();
    char_reader = char_reader_state();
    if (!output) {
        scripted = false;
        std::string().swap(scripted_input);
    }
}

}  // namespace console
