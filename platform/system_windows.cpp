// The Windows half of the system layer: binary C runtime descriptors, the
// console in UTF-8 and its key read, wide-API names, file identity, stops.
#ifdef _WIN32

#include "platform/system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <conio.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace sys {
namespace {

// The reason of the last failed call of this layer, in the system's words,
// kept as the call failed: a Windows call says it by GetLastError, a C
// runtime call by errno.
char error_text[256] = "";

void keep_text(const char* text) {
    std::strncpy(error_text, text, sizeof error_text - 1);
    error_text[sizeof error_text - 1] = '\0';
}

// Keeps errno's text; returns `result`.
template <typename T>
T runtime_failed(T result) {
    keep_text(std::strerror(errno));
    return result;
}

// Keeps the system's message for `code`, without the line end and the full
// stop that close it, since the reason stands inside a sentence; returns
// `result`.
template <typename T>
T windows_failed(T result, DWORD code = GetLastError()) {
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), error_text,
                                        static_cast<DWORD>(sizeof error_text), nullptr);
    std::size_t end = length < sizeof error_text ? length : 0;
    while (end > 0 && (error_text[end - 1] == '\r' || error_text[end - 1] == '\n' ||
                       error_text[end - 1] == ' ' || error_text[end - 1] == '.'))
        --end;
    error_text[end] = '\0';
    if (end == 0) std::snprintf(error_text, sizeof error_text, "system error %lu", static_cast<unsigned long>(code));
    return result;
}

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
// kNameBytes holds every name a stream keeps.
bool wide_name(const char* name, wchar_t* wide, int capacity) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, capacity) > 0) return true;
    errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
    return runtime_failed(false);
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

namespace {

// The console input's mode while the key wait has it raw, for the stop
// handler to put back; the handler runs on a thread of its own.
std::atomic<bool> console_raw{false};
DWORD console_mode = 0;

}  // namespace

// The C runtime's _getwch makes the console raw itself (mode 0: no line
// input, no echo) for each read and puts the mode back after it, but a stop
// during the read ends the process before it can: the mode it found is kept
// here for the stop handler to put back.
bool raw_terminal() {
    if (!GetConsoleMode(handle_of(kInput), &console_mode)) return windows_failed(false);
    console_raw.store(true);
    return true;
}

// _getwch has put the mode back by now.
void restore_terminal() { console_raw.store(false); }

// _getwch reads the console itself, one character per key, without a line
// end; the key's codes never reach the readers.
std::size_t read_key(unsigned char*, std::size_t, key_continues) {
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
    wchar_t wide[kNameBytes];
    if (!wide_name(name, wide, kNameBytes)) return -1;
    const int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    return fd >= 0 ? fd : runtime_failed(-1);
}

int open_for_writing(const char* name) {
    wchar_t wide[kNameBytes];
    if (!wide_name(name, wide, kNameBytes)) return -1;
    const int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    return fd >= 0 ? fd : runtime_failed(-1);
}

namespace {

std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// A console or a device is described by its kind without an identity; a pipe
// likewise. None of them is ever emptied or taken for a file of the run.
bool describe_handle(HANDLE handle, file_info& info) {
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
        info.size = (static_cast<std::uint64_t>(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
        info.modified = ticks_of(about.ftLastWriteTime);
        return true;
    }
    // Some handles answer only the newer query (wine's standard streams that
    // a POSIX shell redirected); its volume serial may then be 0, unknown.
    FILE_ID_INFO id;
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return windows_failed(false);
    std::uint64_t index = 0;
    static_assert(sizeof id.FileId.Identifier >= sizeof index, "a file id holds a 64-bit index");
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    info.id.device = id.VolumeSerialNumber;
    info.id.any_device = id.VolumeSerialNumber == 0;
    info.id.inode = index;
    info.id.known = true;
    info.kind = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? file_kind::regular
                                                                      : file_kind::directory;
    info.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    info.modified = static_cast<std::int64_t>(basic.LastWriteTime.QuadPart);
    return true;
}

}  // namespace

bool describe(int fd, file_info& info) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return runtime_failed(false);
    return describe_handle(handle, info);
}

// A device name (NUL, CON, COM1, AUX, PRN, and the same with any folder or
// extension in front of or after it) comes out of the full-path rules as
// \\.\NAME: such a name is told by its spelling alone, never opened. A
// serial port and NUL look alike once open.
bool describe_name(const char* name, file_info& info) {
    wchar_t wide[kNameBytes];
    if (!wide_name(name, wide, kNameBytes)) return false;
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(wide, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH || std::wcsncmp(full, L"\\\\.\\", 4) != 0) return false;
    // A named pipe is spelt the same way; it is a pipe, not a device.
    if (_wcsnicmp(full + 4, L"pipe\\", 5) == 0) return false;
    info = file_info();
    info.kind = _wcsicmp(full + 4, L"NUL") == 0 ? file_kind::null_device : file_kind::device;
    return true;
}

// A file is opened for no access at all, which neither reads nor changes it,
// and shared every way, so that no other program's open fails meanwhile.
bool describe_named_file(const char* name, file_info& info) {
    if (describe_name(name, info)) return true;
    wchar_t wide[kNameBytes];
    if (!wide_name(name, wide, kNameBytes)) return false;
    const HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows_failed(false);
    const bool described = describe_handle(handle, info);
    CloseHandle(handle);
    return described;
}

// Reserved and committed at once: committed pages still take physical
// memory only when first touched, and read as 0 until then. Large pages need
// a privilege that a user's run does not hold: the space is in small pages.
unsigned char* reserve_space(std::size_t& size, bool) {
    void* base = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base) return windows_failed<unsigned char*>(nullptr);
    return static_cast<unsigned char*>(base);
}

void use_huge_pages(unsigned char*, std::size_t, std::size_t) {}

// MEM_RELEASE gives back the whole reservation, named by its base alone.
void release_space(unsigned char* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); }

// The caller keeps the text while later calls fail and record theirs: each
// answer is a copy, from a ring of more copies than the streams ever hold.
const char* last_error_text() {
    constexpr int kCopies = 4;
    static char copies[kCopies][sizeof error_text];
    static int next = 0;
    char* copy = copies[next];
    next = (next + 1) % kCopies;
    std::memcpy(copy, error_text, sizeof error_text);
    return copy;
}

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
    const DWORD why = windows_failed(GetLastError());
    return why != ERROR_LOCK_VIOLATION && why != ERROR_IO_PENDING;
}

// The same byte as the lock for writing, shared: an exclusive lock fails
// against it, and it fails against an exclusive one.
bool lock_for_reading(int fd) {
    OVERLAPPED at = {};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(handle_of(fd), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    const DWORD why = windows_failed(GetLastError());
    return why != ERROR_LOCK_VIOLATION && why != ERROR_IO_PENDING;
}

bool write_at(int fd, const unsigned char* bytes, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD put = 0;
        if (!WriteFile(handle_of(fd), bytes, transfer_size(size), &put, &at)) return windows_failed(false);
        // A write that took nothing and said no more is a device that takes no more.
        if (put == 0) return windows_failed(false, ERROR_WRITE_FAULT);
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
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : windows_failed(-1L);
}

long write_some(int fd, const unsigned char* bytes, std::size_t size) {
    const int put = _write(fd, bytes, transfer_size(size));
    return put > 0 ? put : runtime_failed(-1L);
}

bool make_empty(int fd) {
    const errno_t why = _chsize_s(fd, 0);
    if (why == 0) return true;
    errno = why;
    return runtime_failed(false);
}

bool close_file(int fd) { return _close(fd) == 0 || runtime_failed(false); }

int duplicate(int fd) {
    const int copy = _dup(fd);
    return copy >= 0 ? copy : runtime_failed(-1);
}

// ---------------------------------------------------------------- stops

namespace {

// The handler runs on a thread of its own, while the run goes on writing.
std::atomic<HANDLE> output{INVALID_HANDLE_VALUE};
// Taken once at install time, on the run's thread: a real handle of that
// thread.
HANDLE run_thread = nullptr;

// SuspendThread only asks for the stop; reading the thread's registers
// returns once it has really stopped.
void stop_run_thread() {
    if (!run_thread || SuspendThread(run_thread) == static_cast<DWORD>(-1)) return;
    CONTEXT registers = {};
    registers.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(run_thread, &registers);
}

// The run's thread is stopped first: were it still going, a row or the
// header written after the cut (the header goes to offset 0 last of all)
// would leave a file that passes for an image. Once it is stopped, the
// process ends by TerminateProcess, which runs no exit code: ExitProcess
// would flush streams and run destructors that may wait for a lock the
// stopped thread holds. The status is the one a Ctrl-C or a closed
// console gives.
BOOL WINAPI stop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    stop_run_thread();
    const HANDLE file = output.load();
    if (file != INVALID_HANDLE_VALUE) {
        FILE_END_OF_FILE_INFO empty = {};
        SetFileInformationByHandle(file, FileEndOfFileInfo, &empty, sizeof empty);
    }
    // Whoever reads the console next expects the mode it had before the
    // key wait made it raw.
    if (console_raw.load()) SetConsoleMode(handle_of(kInput), console_mode);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void handle_stops() {
    // GetCurrentThread gives a stand-in that means whichever thread uses it.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        run_thread = nullptr;
    SetConsoleCtrlHandler(stop, TRUE);
}

void empty_on_stop(int fd) {
    output.store(fd < 0 ? INVALID_HANDLE_VALUE : handle_of(fd));
}

}  // namespace sys

#endif
