// The console as the converter sees it: text out, typed lines in through two
// readers with buffers of their own, and a key wait. Tests swap in a script.
#ifndef ORVELAN_IO_CONSOLE_H
#define ORVELAN_IO_CONSOLE_H

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/compiler.h"

namespace console {

// Output. On a terminal, text is written at every line end and before every
// read; elsewhere it is gathered, and written before the program waits for
// input, before an error line, when 64 KiB are held, and by flush(). Nothing
// here takes memory as it runs: the buffers are fixed.
void write_text(const char* text);
// Text that comes from a file rather than from the program, such as a DEM's
// quad name: on a terminal it is masked as messages::mask_name masks a name
// (every C0 and C1 control and DEL as '?'), so that no escape sequence in a
// file can drive the terminal; anywhere else the bytes go out as they stand.
// Text of more than a line (1 KiB) is cut there on a terminal.
void write_untrusted(const char* text);
void write_int(long value);
void end_line();
// printf-style output; the converter uses %s, %i, %.4f and %.5f.
void print(const char* format, ...) ORVELAN_PRINTF(1, 2);
void vprint(const char* format, std::va_list args) ORVELAN_PRINTF(1, 0);
void flush();

// The line that says why a run ended early, with its line end: everything
// written so far reaches standard output first, then the line goes to
// standard error. A script collects it with the rest, in order. It is
// formatted into a fixed buffer (a line of more than 1 KiB is cut), so that
// it can say that memory ran out.
void error_line(const char* format, ...) ORVELAN_PRINTF(1, 2);
void verror_line(const char* format, std::va_list args) ORVELAN_PRINTF(1, 0);

// The "%c" reader: one character of the current typed line, its line end
// included, handed out as it arrives. False when standard input has ended.
// Once another reader or the key wait takes input, what is left of its line
// is set aside for it: the first 4095 bytes and the line end, the bytes past
// those passed over as they are read.
bool read_char(char& c);

// The name reader takes one whole typed line, its line end included, however
// long. A line of at most capacity - 1 bytes before its line end is stored
// zero-terminated (a zero byte typed in it ends the name there); a longer one
// is consumed and reported, and the buffer then holds its first capacity - 1
// bytes. `typed`, when given, receives the line's length before its line end,
// counted up to capacity.
enum class name_result { taken, too_long, ended };
name_result read_name(char* buffer, std::size_t capacity, std::size_t* typed = nullptr);

// One key press without echo on a terminal, all the bytes it sends (an
// arrow's escape sequence, a UTF-8 character); returns at once when standard
// input is not a terminal, since a script has no key to press.
void wait_key();

// For tests: read answers from `input` instead of standard input and collect
// everything written in `*output`. A null output restores standard output.
void script(const std::string& input, std::string* output);

}  // namespace console

#endif
