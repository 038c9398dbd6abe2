// The console as the converter sees it: text out, typed lines in through two
// readers with buffers of their own, and a key wait. Tests swap in a script.
#ifndef ORVELAN_PLATFORM_CONSOLE_H
#define ORVELAN_PLATFORM_CONSOLE_H

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/compiler.h"

namespace console {

// Output. Text is held until a line ends or the program waits for input.
void write_text(const char* text);
void write_int(long value);
void end_line();
// printf-style output; the converter uses %s, %i, %.4f and %.5f.
void print(const char* format, ...) ORVELAN_PRINTF(1, 2);
void vprint(const char* format, std::va_list args) ORVELAN_PRINTF(1, 0);
void flush();

// The "%c" reader: one character of the current typed line, its line end
// included. False when standard input has ended.
bool read_char(char& c);

// The name reader: at most capacity - 1 characters of the current typed line,
// stopping before its line end, zero-terminated. False when standard input has
// ended. discard_line drops up to max_chars characters through the line end.
bool read_name(char* buffer, std::size_t capacity);
void discard_line(std::size_t max_chars);

// One key press without echo on a terminal; returns at once when standard
// input is not a terminal, since a script has no key to press.
void wait_key();

// For tests: read answers from `input` instead of standard input and collect
// everything written in `*output`. A null output restores standard output.
void script(const std::string& input, std::string* output);

}  // namespace console

#endif
