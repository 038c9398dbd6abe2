// What a stopped run leaves behind: the handlers that, whatever stops the
// converter (Ctrl-C, kill, a closed terminal), empty the image and restore it.
#ifndef ORVELAN_PLATFORM_SIGNALS_H
#define ORVELAN_PLATFORM_SIGNALS_H

#ifndef _WIN32
struct termios;
#endif

namespace sys {

// Set once, before the banner. POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT
// empty the output, put the terminal back if the key wait had it raw, and
// end the process by the same signal with its default action, so that a
// shell loop stops as it should. SIGPIPE and SIGXFSZ are ignored: an image
// write to a pipe nobody reads or past the size limit fails with EPIPE or
// EFBIG and takes the same path as a full disk. Windows: Ctrl-C, Ctrl-Break
// and the console closing stop the run, empty the output, put the console's
// mode back and end the process with the status they give by default.
void handle_stops();
// The open image file that a stop must empty (a regular file's descriptor),
// or -1 once there is none.
void empty_on_stop(int fd);
#ifndef _WIN32
// The terminal mode to put back when stopped during the key wait, or null
// once the wait has put it back itself. `mode` must outlive the wait.
void restore_on_stop(const struct termios* mode);
#endif

}  // namespace sys

#endif
