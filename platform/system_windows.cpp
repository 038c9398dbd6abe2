// The Windows half of the system layer: C runtime descriptors in binary mode,
// the console's own key read, positional reads, and the identity of a file by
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
#include <cstring>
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

// _getch hands out an arrow or function key as two codes: a lead code of 0
// or 0xE0, then the key's own code.
constexpr int kExtendedKeyLeads[] = {0x00, 0xE0};

}  // namespace

long read_input(char* buffer, std::size_t size) {
    const int got = _read(kInput, buffer, transfer_size(size));
    return got > 0 ? got : 0;
}

void write_stream(int stream, const char* bytes, std::size_t size) {
    while (size > 0) {
        const int put = _write(stream, bytes, transfer_size(size));
        if (put <= 0) return;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

// Only a console window counts: _isatty is also true for the NUL device.
bool is_terminal(int stream) {
    DWORD mode;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

// _getch reads the console itself, without echo and without a line end, and
// leaves the console's mode as it found it, so that nothing needs restoring
// if the program is stopped during the wait.
void read_one_key() {
    const int key = _getch();
    for (int lead : kExtendedKeyLeads) {
        if (key == lead) {
            _getch();
            return;
        }
    }
}

// Windows has no FIFOs; a named pipe without a server fails to open at once,
// so neither open below can wait. Windows strips trailing blanks (and dots)
// from a file name, so a name typed with blanks at its end names the file
// without them.
int open_for_reading(const char* name) { return _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int open_for_writing(const char* name) {
    return _open(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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
        info.regular = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        info.kind = info.regular ? file_kind::regular : file_kind::directory;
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
    info.regular = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.kind = info.regular ? file_kind::regular : file_kind::directory;
    return true;
}

// A device name (NUL, CON, COM1, AUX, PRN, and the same with any folder or
// extension in front of or after it) comes out of the full-path rules as
// \\.\NAME: such a name is told by its spelling alone, never opened. A
// serial port and NUL look alike once open.
bool describe_name(const char* name, file_info& info) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(name, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH || std::strncmp(full, "\\\\.\\", 4) != 0) return false;
    // A named pipe is spelt the same way; it is a pipe, not a device.
    if (_strnicmp(full + 4, "pipe\\", 5) == 0) return false;
    info = file_info();
    info.kind = _stricmp(full + 4, "NUL") == 0 ? file_kind::null_device : file_kind::device;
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
