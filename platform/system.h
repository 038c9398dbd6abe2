// The operating system under the console and the file streams: standard
// streams, the key wait and file descriptors, one source file per system.
#ifndef ORVELAN_PLATFORM_SYSTEM_H
#define ORVELAN_PLATFORM_SYSTEM_H

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace sys {

// Standard input, output and error by their descriptor numbers.
constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr int kError = 2;

// Up to `size` bytes of standard input: the count, 0 at its end (a read error
// counts as the end). Waits for input; an interrupted read is retried.
long read_input(char* buffer, std::size_t size);
// Writes every byte to standard output or error unless the stream refuses
// them; there is nowhere else to show console text.
void write_stream(int stream, const char* bytes, std::size_t size);
// True when the standard stream is a terminal (a console window on Windows).
bool is_terminal(int stream);
// Takes one key press from the terminal on standard input, without echo and
// without waiting for a line end; the caller knows input is a terminal. The
// bytes read go to `bytes` (at most `size`) and their count is returned: the
// key's bytes (platform/key_sequence.h), possibly followed by one byte that
// came after the key and is the readers' input. A console that hands out
// whole keys itself (Windows) returns 0.
std::size_t read_one_key(unsigned char* bytes, std::size_t size);
// Opens the null device on each of standard input, output and error that is
// closed, so that no file the run opens takes the number of one of them.
void open_closed_standard_streams();

// What an open file is, as far as the streams care: the image may go to a
// regular file, a FIFO or pipe, or the null device, and nowhere else.
enum class file_kind { regular, fifo, null_device, terminal, device, directory, socket, other };

// What the streams need to know about an open file.
struct file_info {
    file::identity id;
    file_kind kind = file_kind::other;
};

// Each returns a descriptor, or -1 when the file cannot be opened. An input
// open never waits (a FIFO without a writer); an output open never waits (a
// FIFO without a reader fails), creates a missing file and never empties one.
int open_for_reading(const char* name);
int open_for_writing(const char* name);
// Describes an open file, or a standard stream by its number; false when the
// system cannot say.
bool describe(int fd, file_info& info);
// Describes a file by its name without opening it, so that a device is never
// opened (opening a serial port or a tape can act on it); false when the name
// names nothing yet.
bool describe_name(const char* name, file_info& info);
// The system's words for why the last open, write or close failed, and the
// failure itself, which tells a FIFO without a reader from other failures.
const char* last_error_text();
bool last_error_was_no_reader();
// Takes the advisory lock that makes a run the only writer of its output,
// without waiting; false when another process holds it. The close releases
// it, and so does the end of the process, however it ends.
bool lock_for_writing(int fd);
// Writes all the bytes at `offset`, leaving the other bytes as they are;
// false when it cannot.
bool write_at(int fd, const unsigned char* bytes, std::size_t size, std::uint64_t offset);
// Up to `size` bytes from `offset` on: the count, 0 at the end of the file,
// -1 on a read error.
long read_at(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset);
// Some of the bytes, at least one: the count, or -1 when the write failed.
long write_some(int fd, const unsigned char* bytes, std::size_t size);
// Cuts a regular file to no bytes; false when it cannot.
bool make_empty(int fd);
// False when the close reported a failure (such as a late write error).
bool close_file(int fd);
// A second descriptor of the same open file, or -1.
int duplicate(int fd);

}  // namespace sys

#endif
