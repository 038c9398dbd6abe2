// Test helpers: temporary files, a converter without a dialogue, and a child
// process with piped standard input and collected output (POSIX and Windows).
#include "support.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "io/console.h"
#include "run_status.h"

namespace support {

#ifdef _WIN32
temp_dir::temp_dir() {
    char base[MAX_PATH + 1];
    // The result leaves out the terminator, and for a buffer that is too small it is the size
    // needed, hence the second test. The path ends in a backslash, so the name is appended
    // directly.
    const DWORD length = ::GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPath failed");
    // A name of this process and a count: the first that does not exist yet.
    static unsigned made = 0;
    for (unsigned tries = 0; tries < 1000; ++tries) {
        const std::string path = std::string(base) + "orvelan-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(made++);
        if (::CreateDirectoryA(path.c_str(), nullptr)) {
            path_ = path;
            return;
        }
        // Only a taken name is worth another try; any other error would come back for the next
        // name too.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("CreateDirectory failed");
}

temp_dir::~temp_dir() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    std::error_code ignored;  // leftovers in the temporary folder do no harm
    std::filesystem::remove_all(path_, ignored);
}
#else
temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvelan-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters in place, so it needs a writable,
    // terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

temp_dir::~temp_dir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
        // Leftovers under /tmp do no harm.
    }
}
#endif

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// line ends as they are on Windows.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// True for a directory as well as for a file.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string data_path(const std::string& name) { return std::string(ORVELAN_TEST_DATA) + "/" + name; }

bare_converter::bare_converter() {
    // The script and its sink must be in place before the converter is constructed, because the
    // constructor already runs the dialogue.
    console::script("", &out_);
    converter_.reset(new orvelan);
    // The dialogue ended for want of answers; the members called next run
    // as in a live pipeline.
    converter_->halted = false;
    run_status::set(run_status::kFinished);
    out_.clear();
}

// The converter goes first, while the console still has out_ to write to; then the console lets go
// of out_, which dies with this object.
bare_converter::~bare_converter() {
    converter_.reset();
    console::script("", nullptr);
    run_status::set(run_status::kFinished);
}

std::string bare_converter::take_output() {
    // Flushed before out_ is read, so that pending text belongs to this call; the swap leaves out_
    // empty for the next one.
    console::flush();
    std::string text;
    text.swap(out_);
    return text;
}

#ifdef _WIN32
namespace {

// One argument as the C runtime's command-line parser reads it back: in
// quotes, with the backslashes before a quote (or the closing one) doubled.
std::string quoted(const std::string& arg) {
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character decides their number. Before a plain
        // character one stays one; before a quote one becomes 2 * 1 + 1 = 3, read back as a
        // backslash and a literal quote.
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

// Everything the child writes to one pipe, until it closes.
void collect(HANDLE pipe, std::string& into) {
    char chunk[65536];
    // The read fails once the last write end of the pipe is closed, which ends the loop. The
    // handle is closed here, so the caller must not close it again.
    DWORD got = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) into.append(chunk, got);
    ::CloseHandle(pipe);
}

}  // namespace

run_result run(const std::vector<std::string>& argv, const std::string& answers,
               const std::string& cwd, int guard_seconds) {
    run_result result;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&in_read, &in_write, &inherited, 0) || !::CreatePipe(&out_read, &out_write, &inherited, 0) ||
        !::CreatePipe(&err_read, &err_write, &inherited, 0))
        throw std::runtime_error("CreatePipe");
    // The child inherits its own ends alone: an inherited copy of ours would
    // keep its standard input open, or our reads waiting, after it is done.
    for (HANDLE ours : {in_write, out_read, err_read}) ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + quoted(a);
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    PROCESS_INFORMATION child{};
    // With no application name, the program is taken from the first quoted word of the command
    // line. TRUE lets the child inherit the three standard handles.
    const bool started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          cwd.empty() ? nullptr : cwd.c_str(), &startup, &child);
    // Our copies of the child's ends must go even after a successful start: while a write end
    // stays open here, collect never sees the end of the output.
    for (HANDLE theirs : {in_read, out_write, err_write}) ::CloseHandle(theirs);
    if (!started) {
        for (HANDLE ours : {in_write, out_read, err_read}) ::CloseHandle(ours);
        result.status = 127;  // as a POSIX shell says of a program it cannot start
        return result;
    }
    ::CloseHandle(child.hThread);

    // Standard input is fed, and both outputs drained, each by a thread of
    // its own, so that a child that fills one pipe never waits on another.
    std::thread feed([&] {
        // Writing stops early if the child closes its input. Closing our end afterwards is what
        // the child sees as end of input, at once when there are no answers.
        std::size_t written = 0;
        DWORD put = 0;
        while (written < answers.size() &&
               ::WriteFile(in_write, answers.data() + written,
                           static_cast<DWORD>(std::min<std::size_t>(answers.size() - written, 65536)), &put, nullptr))
            written += put;
        ::CloseHandle(in_write);
    });
    std::thread out([&] { collect(out_read, result.out); });
    std::thread err([&] { collect(err_read, result.err); });
    // The wait comes before the joins: the threads may end only when the child's pipe ends close,
    // so joining first could hang on a stuck child with no time limit.
    if (::WaitForSingleObject(child.hProcess, static_cast<DWORD>(guard_seconds) * 1000) == WAIT_TIMEOUT) {
        result.timed_out = true;
        ::TerminateProcess(child.hProcess, 1);
        ::WaitForSingleObject(child.hProcess, INFINITE);
    }
    // All three threads must be done before result is returned, since two of them append to it.
    feed.join();
    out.join();
    err.join();
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hProcess);
    result.status = result.timed_out ? -1 : static_cast<int>(code);
    return result;
}
#else
namespace {

// Makes one read, after poll has reported the descriptor, so it does not block. Zero bytes mean
// that all write ends are closed; an interrupted read leaves the pipe open for the next round. The
// caller closes the descriptor.
void drain(int fd, std::string& into, bool& open) {
    char chunk[65536];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
        into.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        open = false;
    }
}

}  // namespace

run_result run(const std::vector<std::string>& argv, const std::string& answers,
               const std::string& cwd, int guard_seconds) {
    run_result result;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The child must drop its copy of the write end of its own input, or it would never see
        // end of input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    std::size_t written = 0;
    bool in_open = true, out_open = true, err_open = true;
    if (answers.empty()) {
        ::close(in_pipe[1]);
        in_open = false;
    }
    // One deadline for the whole run: each wait gets only the time left, so a child that keeps
    // writing cannot extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
    while (out_open || err_open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        struct pollfd fds[3];
        int n = 0;
        // The array is packed anew each round, so positions shift: with standard output closed,
        // standard error is in slot 0 and input in slot 1. A slot of -1 was not polled.
        int out_slot = -1, err_slot = -1, in_slot = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_slot = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_slot = n++; }
        if (in_open) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_slot = n++; }
        if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR) break;
        // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the read
        // that follows is what clears the open flag.
        if (out_slot >= 0 && fds[out_slot].revents) drain(out_pipe[0], result.out, out_open);
        if (err_slot >= 0 && fds[err_slot].revents) drain(err_pipe[0], result.err, err_open);
        if (in_slot >= 0 && fds[in_slot].revents) {
            ssize_t put = ::write(in_pipe[1], answers.data() + written, answers.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            // The write takes what fits, and the rest waits for a later round. With SIGPIPE
            // ignored, a child that has closed its input shows up here as an error, not as a
            // signal that kills the tests.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == answers.size()) {
                ::close(in_pipe[1]);
                in_open = false;
            }
        }
    }
    // Still open if the child closed both outputs before taking all its answers, or if time ran
    // out.
    if (in_open) ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, as a timeout does.
    result.status = (!result.timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}
#endif

std::string converter_binary() { return ORVELAN_BINARY; }
std::string right(const std::string& text, std::size_t width) {
    // The size test also keeps the unsigned subtraction from wrapping round.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string i6(long value) { return right(std::to_string(value), 6); }

std::string d24(double value) {
    // Zero is set apart because the exponent shift below would turn it into D+01.
    if (value == 0) return right("0.000000000000000D+00", 24);
    char text[40];
    // The sign is left out here so that the digits start at offset 2 and the exponent at 17; it is
    // put back at the end.
    std::snprintf(text, sizeof text, "%.14E", std::fabs(value));  // d.ddddddddddddddE+xx
    // Moving the point one place left adds one to the exponent: 1234.5 prints as
    // 1.23450000000000E+03 and becomes 0.123450000000000D+04, while 0.05 goes from E-02 to D-01.
    int exponent = std::atoi(text + 17) + 1;
    std::string digits = std::string(1, text[0]) + std::string(text + 2, 14);
    char tail[16];
    std::snprintf(tail, sizeof tail, "D%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return right((value < 0 ? "-0." : "0.") + digits + tail, 24);
}

std::string demgen_binary() { return ORVELAN_DEMGEN; }

// Returns void because ASSERT_EQ needs it. A failure leaves only this function, so the calling
// test runs on unless it checks for it.
void demgen(const std::vector<std::string>& args) {
    std::vector<std::string> argv{demgen_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_result r = run(argv, "", "", 60);
    ASSERT_EQ(r.status, 0) << "demgen failed: " << r.err;
}

}  // namespace support
