// The Windows stop handler: Ctrl-C, Ctrl-Break and the console closing empty
// the image, then the system's default handling ends the process.
#ifdef _WIN32

#include "platform/signals.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <io.h>

namespace sys {
namespace {

// The handler runs on a thread of its own, while the run goes on writing.
std::atomic<HANDLE> output{INVALID_HANDLE_VALUE};

BOOL WINAPI stop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    const HANDLE file = output.load();
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER start = {};
        if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    }
    // Not handled here: the next handler, the system's, ends the process
    // with the status of a Ctrl-C or a closed console.
    return FALSE;
}

}  // namespace

void handle_stops() { SetConsoleCtrlHandler(stop, TRUE); }

void empty_on_stop(int fd) {
    output.store(fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace sys

#endif
