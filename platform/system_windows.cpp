// The Windows half of the system layer: C runtime descriptors in binary mode,
// typed console input as UTF-8, the console's own key read, UTF-8 file names
// through the wide API, positional reads, and the identity of a file by
// volume serial number and file index.
#ifdef _WIN32

#include "platform/system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <conio.h>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace sys {
namespace {

// Text mode would turn every 0x0A written into CR LF and end a read at the
// first 0x1A: the standard streams carry bytes as they stand, like every file
// here. Set before main runs, so that no byte goes through in text mode.
struct binary_standard_streams {
    binary_standard_streams() {
        for (int stream : {kInput, kOutput, kError}) _setmode(stream, _O_BINARY);
    }
};
const binary_standard_streams binary_mode;

// One _read, _write or ReadFile moves at most this many bytes: their counts
// are 32-bit, and less than a gigabyte is always asked for anyway.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

unsigned transfer_size(std::size_t size) {
    return static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer);
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// _getwch hands out an arrow or function key as two codes: a lead code of 0
// or 0xE0, then the key's own code.
constexpr wint_t kExtendedKeyLeads[] = {0x00, 0xE0};

// A character beyond the first 65536 comes as two UTF-16 units.
bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Typed console input: the console hands out characters (UTF-16) and they
// become UTF-8 here, so that a typed name reaches the readers as the same
// bytes a script would give. One console read gives at most kConsoleUnits
// units, and a high surrogate held back from the read before goes in front
// of them. A unit of the first 65536 characters takes at most 3 bytes of
// UTF-8, a surrogate pair 4 for its two units, so 3 bytes a unit hold any
// line of legal characters; their UTF-8 waits here until the readers take it.
constexpr DWORD kConsoleUnits = 1024;
constexpr std::size_t kHeldUnits = kConsoleUnits + 1;
constexpr std::size_t kUtf8BytesPerUnit = 3;
char console_bytes[kHeldUnits * kUtf8BytesPerUnit];
std::size_t console_length = 0;
std::size_t console_pos = 0;
wchar_t pending_high = 0;  // a high surrogate whose low half is still to come

long read_console(char* buffer, std::size_t size) {
    while (console_pos == console_length) {
        wchar_t units[kHeldUnits];
        DWORD got = 0;
        std::size_t start = 0;
        if (pending_high) {
            units[start++] = pending_high;
            pending_high = 0;
        }
        if (!ReadConsoleW(handle_of(kInput), units + start, kConsoleUnits, &got, nullptr) || got == 0)
            return 0;
        std::size_t count = start + got;
        if (is_high_surrogate(units[count - 1])) pending_high = units[--count];
        if (count == 0) continue;
        const int length = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), console_bytes,
                                               static_cast<int>(sizeof console_bytes), nullptr, nullptr);
        if (length <= 0) return 0;
        console_length = static_cast<std::size_t>(length);
        console_pos = 0;
    }
    std::size_t take = console_length - console_pos;
    if (take > size) take = size;
    std::memcpy(buffer, console_bytes + console_pos, take);
    console_pos += take;
    return static_cast<long>(take);
}

// A UTF-8 name as the wide characters the file API takes; false, with errno
// saying why, when it is not valid UTF-8 or does not fit. Such a name names
// no file. A name never has more UTF-16 units than bytes, so a buffer of
// file::kNameBytes holds every name a stream keeps.
bool wide_name(const char* name, wchar_t* wide, int capacity) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, capacity) > 0) return true;
    errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
    return false;
}

}  // namespace

long read_input(char* buffer, std::size_t size) {
    if (is_terminal(kInput)) return read_console(buffer, size);
    const int got = _read(kInput, buffer, transfer_size(size));
    return got > 0 ? got : 0;
}

namespace {

void write_bytes(int stream, const char* bytes, std::size_t size) {
    while (size > 0) {
        const int put = _write(stream, bytes, transfer_size(size));
        if (put <= 0) return;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

// The length of the UTF-8 character of two to four bytes at `bytes`, or 0
// when none starts there (an ASCII byte, or one of another encoding).
std::size_t utf8_character(const char* bytes, std::size_t size) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || length > size) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return 0;
    return length;
}

// Text for a console window. Every byte that is not part of a UTF-8
// character goes out as it stands, in the console's code page: the
// program's own texts are ASCII, and a DEM's quad name is the file's own
// bytes, which no conversion could make truer; UTF-8 characters
// (a name typed at the console, which the readers made UTF-8, or one a
// script gave) are written as characters, so that a name echoed in a
// message shows as it was typed.
void write_console(int stream, const char* bytes, std::size_t size) {
    const HANDLE console = handle_of(stream);
    std::size_t k = 0;
    while (k < size) {
        std::size_t start = k;
        while (k < size && utf8_character(bytes + k, size - k) == 0) ++k;
        write_bytes(stream, bytes + start, k - start);
        // Up to 256 characters at a time, each one or two UTF-16 units.
        wchar_t units[512];
        start = k;
        std::size_t characters = 0;
        std::size_t length;
        while (k < size && characters < 256 && (length = utf8_character(bytes + k, size - k)) != 0) {
            k += length;
            ++characters;
        }
        if (k == start) continue;
        const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes + start, static_cast<int>(k - start), units, 512);
        DWORD written = 0;
        if (count <= 0 || !WriteConsoleW(console, units, static_cast<DWORD>(count), &written, nullptr))
            write_bytes(stream, bytes + start, k - start);
    }
}

}  // namespace

void write_stream(int stream, const char* bytes, std::size_t size) {
    if (is_terminal(stream)) {
        write_console(stream, bytes, size);
        return;
    }
    write_bytes(stream, bytes, size);
}

// Only a console window counts: _isatty is also true for the NUL device.
bool is_terminal(int stream) {
    DWORD mode;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

void open_closed_standard_streams() {
    for (int stream : {kInput, kOutput, kError}) {
        if (_get_osfhandle(stream) != -1) continue;
        const int fd = _open("NUL", _O_RDWR | _O_BINARY);
        if (fd >= 0 && fd != stream) {
            _dup2(fd, stream);
            _close(fd);
        }
    }
}

// _getwch reads the console itself, one character per key, without echo and
// without a line end, and leaves the console's mode as it found it, so that
// nothing needs restoring if the program is stopped during the wait.
std::size_t read_one_key(unsigned char*, std::size_t) {
    const wint_t key = _getwch();
    for (wint_t lead : kExtendedKeyLeads) {
        if (key == lead) {
            _getwch();
            return 0;
        }
    }
    if (is_high_surrogate(static_cast<wchar_t>(key))) _getwch();
    return 0;
}

// Windows has no FIFOs; a named pipe without a server fails to open at once,
// so neither open below can wait. Windows strips trailing blanks (and dots)
// from a file name, so a name typed with blanks at its end names the file
// without them.
//
// Names are UTF-8 (typed at a console, they were made so by read_input) and
// are opened through the wide-character API: the ANSI one would read them in
// the system's code page and name another file.
int open_for_reading(const char* name) {
    wchar_t wide[file::kNameBytes];
    if (!wide_name(name, wide, file::kNameBytes)) return -1;
    return _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int open_for_writing(const char* name) {
    wchar_t wide[file::kNameBytes];
    if (!wide_name(name, wide, file::kNameBytes)) return -1;
    return _wopen(wide, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// A console or a device is described by its kind without an identity; a pipe
// likewise. None of them is ever emptied or taken for a file of the run.
bool describe(int fd, file_info& info) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
    info = file_info();
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) info.kind = file_kind::fifo;
    if (type == FILE_TYPE_CHAR) {
        DWORD mode;
        if (GetConsoleMode(handle, &mode)) info.kind = file_kind::terminal;
        else info.kind = file_kind::device;
    }
    if (type != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION about;
    if (GetFileInformationByHandle(handle, &about)) {
        info.id.device = about.dwVolumeSerialNumber;
        info.id.inode = (static_cast<std::uint64_t>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
        info.id.known = true;
        info.kind = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? file_kind::regular
                                                                             : file_kind::directory;
        return true;
    }
    // Some handles answer only the newer query (wine's standard streams that
    // a POSIX shell redirected); its volume serial may then be 0, unknown.
    FILE_ID_INFO id;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    std::uint64_t index = 0;
    static_assert(sizeof id.FileId.Identifier >= sizeof index, "a file id holds a 64-bit index");
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    info.id.device = id.VolumeSerialNumber;
    info.id.any_device = id.VolumeSerialNumber == 0;
    info.id.inode = index;
    info.id.known = true;
    info.kind = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? file_kind::regular
                                                                      : file_kind::directory;
    return true;
}

// A device name (NUL, CON, COM1, AUX, PRN, and the same with any folder or
// extension in front of or after it) comes out of the full-path rules as
// \\.\NAME: such a name is told by its spelling alone, never opened. A
// serial port and NUL look alike once open.
bool describe_name(const char* name, file_info& info) {
    wchar_t wide[file::kNameBytes];
    if (!wide_name(name, wide, file::kNameBytes)) return false;
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(wide, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH || std::wcsncmp(full, L"\\\\.\\", 4) != 0) return false;
    // A named pipe is spelt the same way; it is a pipe, not a device.
    if (_wcsnicmp(full + 4, L"pipe\\", 5) == 0) return false;
    info = file_info();
    info.kind = _wcsicmp(full + 4, L"NUL") == 0 ? file_kind::null_device : file_kind::device;
    return true;
}

const char* last_error_text() { return std::strerror(errno); }

// A named pipe without a server fails like a missing file.
bool last_error_was_no_reader() { return false; }

// One byte far past any image's end: an advisory lock that no reader of the
// image runs into, since Windows locks bar other processes from the range.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

bool lock_for_writing(int fd) {
    OVERLAPPED at = {};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    const DWORD why = GetLastError();
    return why != ERROR_LOCK_VIOLATION && why != ERROR_IO_PENDING;
}

bool write_at(int fd, const unsigned char* bytes, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD put = 0;
        if (!WriteFile(handle_of(fd), bytes, transfer_size(size), &put, &at) || put == 0) return false;
        bytes += put;
        size -= put;
        offset += put;
    }
    return true;
}

long read_at(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(handle_of(fd), buffer, transfer_size(size), &got, &at)) return static_cast<long>(got);
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

long write_some(int fd, const unsigned char* bytes, std::size_t size) {
    const int put = _write(fd, bytes, transfer_size(size));
    return put > 0 ? put : -1;
}

bool make_empty(int fd) { return _chsize_s(fd, 0) == 0; }

bool close_file(int fd) { return _close(fd) == 0; }

int duplicate(int fd) { return _dup(fd); }

}  // namespace sys

#endif
