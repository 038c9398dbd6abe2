// Test helpers: temporary files, a converter without a dialogue, and a child
// process with piped standard input and collected output.
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvelan-test-XXXXXX";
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

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string data_path(const std::string& name) { return std::string(ORVELAN_TEST_DATA) + "/" + name; }

bare_converter::bare_converter() {
    console::script("", &out_);
    converter_.reset(new orvelan);
    // The dialogue ended for want of answers; the members called next run
    // as in a live pipeline.
    converter_->halted = false;
    run_status::set(run_status::kFinished);
    out_.clear();
}

bare_converter::~bare_converter() {
    converter_.reset();
    console::script("", nullptr);
    run_status::set(run_status::kFinished);
}

std::string bare_converter::take_output() {
    console::flush();
    std::string text;
    text.swap(out_);
    return text;
}

namespace {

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
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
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
        int out_slot = -1, err_slot = -1, in_slot = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_slot = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_slot = n++; }
        if (in_open) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_slot = n++; }
        if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR) break;
        if (out_slot >= 0 && fds[out_slot].revents) drain(out_pipe[0], result.out, out_open);
        if (err_slot >= 0 && fds[err_slot].revents) drain(err_pipe[0], result.err, err_open);
        if (in_slot >= 0 && fds[in_slot].revents) {
            ssize_t put = ::write(in_pipe[1], answers.data() + written, answers.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == answers.size()) {
                ::close(in_pipe[1]);
                in_open = false;
            }
        }
    }
    if (in_open) ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = (!result.timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string converter_binary() { return ORVELAN_BINARY; }
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string i6(long value) { return right(std::to_string(value), 6); }

std::string d24(double value) {
    if (value == 0) return right("0.000000000000000D+00", 24);
    char text[40];
    std::snprintf(text, sizeof text, "%.14E", std::fabs(value));  // d.ddddddddddddddE+xx
    int exponent = std::atoi(text + 17) + 1;
    std::string digits = std::string(1, text[0]) + std::string(text + 2, 14);
    char tail[16];
    std::snprintf(tail, sizeof tail, "D%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return right((value < 0 ? "-0." : "0.") + digits + tail, 24);
}

std::string demgen_binary() { return ORVELAN_DEMGEN; }

void demgen(const std::vector<std::string>& args) {
    std::vector<std::string> argv{demgen_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_result r = run(argv, "", "", 60);
    ASSERT_EQ(r.status, 0) << "demgen failed: " << r.err;
}

}  // namespace support
