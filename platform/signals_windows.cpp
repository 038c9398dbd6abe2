// The Windows stop handler: Ctrl-C, Ctrl-Break and the console closing stop
// the run's thread, empty the image, put the console back and end the process.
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

#include "platform/system.h"

namespace sys {
namespace {

// The handler runs on a thread of its own, while the run goes on writing.
std::atomic<HANDLE> output{INVALID_HANDLE_VALUE};
// Taken once at install time, on the run's thread: a real handle of that
// thread, and the console input's mode as the user's shell left it.
HANDLE run_thread = nullptr;
HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD console_mode = 0;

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
    // The key wait sets the console raw while it waits; whoever reads the
    // console next expects the mode it had before the run.
    if (console_input != INVALID_HANDLE_VALUE) SetConsoleMode(console_input, console_mode);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void handle_stops() {
    // GetCurrentThread gives a stand-in that means whichever thread uses it.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        run_thread = nullptr;
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(kInput));
    if (GetConsoleMode(input, &console_mode)) console_input = input;
    SetConsoleCtrlHandler(stop, TRUE);
}

void empty_on_stop(int fd) {
    output.store(fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace sys

#endif
