// The program's file and console rules: the two scripted console readers with
// their own line buffers, the DEM input stream's end-of-file bytes, and the
// image output kept whole or empty by its target.
#include <sys/stat.h>
// The cases of descriptors, FIFOs and file-size limits are POSIX's alone; a
// Windows build runs the rest.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/console.h"
#include "io/file.h"
#include "platform/system.h"
#include "support.h"

namespace {

using support::read_file;
using support::temp_dir;
using support::write_file;

// Scripts the console for one test and restores standard output afterwards.
class scripted_console : public ::testing::Test {
protected:
    void script(const std::string& input) { console::script(input, &out_); }
    void TearDown() override {
        console::script("", nullptr);
    }
    std::string name(std::size_t capacity = 40) {
        std::vector<char> buffer(capacity, 'z');
        last_ = console::read_name(buffer.data(), capacity);
        return last_ == console::name_result::taken ? std::string(buffer.data()) : std::string();
    }
    std::string out_;
    console::name_result last_ = console::name_result::ended;
};

// ---------------------------------------------------------------- console

// One step of a reader script: 'c' reads a character, 'n' a name that is
// taken, 'r' a name line that is refused as too long.
struct reader_step {
    char op;
    std::string expect;  // the character or the name; unused for 'r'
    bool ok;             // false: standard input has ended
};

struct reader_case {
    const char* title;
    std::string input;
    std::vector<reader_step> steps;
};

TEST_F(scripted_console, ReadersTakeWholeLinesIntoSeparateBuffers) {
    const std::string a39(39, 'a');
    const std::string a40(40, 'a');
    const std::string long_line = std::string(39, 'b') + std::string(100, 'c') + "1234567";
    const std::string long_read(10000, 'x');  // more than one read of standard input
    const std::string zero_in_39 = std::string("in.dem\0", 7) + std::string(32, 'j');
    const std::vector<reader_case> cases = {
        {"a line taken by the char reader is never seen by the name reader",
         "12\nfoo\n",
         {{'c', "1", true}, {'n', "foo", true}, {'c', "2", true}, {'c', "\n", true}}},
        {"a line taken by the name reader is never seen by the char reader",
         "abc\n1\n",
         {{'n', "abc", true}, {'c', "1", true}, {'c', "\n", true}}},
        {"the rest of a long char-reader line stays the char reader's",
         "1" + long_read + "\nname\n2\n",
         {{'c', "1", true}, {'n', "name", true}, {'c', "x", true}}},
        {"39 characters are taken, 40 and 45 refused; the next line is the next answer",
         a39 + "\n" + a40 + "\n" + std::string(45, 'a') + "\nnext\n",
         {{'n', a39, true}, {'r', "", true}, {'r', "", true}, {'n', "next", true}}},
        {"CR LF does not count: 39 are taken, 40 refused",
         a39 + "\r\n" + a40 + "\r\nnext\r\n",
         {{'n', a39, true}, {'r', "", true}, {'n', "next", true}}},
        {"a line of 39 + 100 + 7 is refused whole",
         long_line + "\nnext\n",
         {{'r', "", true}, {'n', "next", true}}},
        {"a line far longer than one read is refused whole",
         long_read + "\n1\n",
         {{'r', "", true}, {'c', "1", true}, {'c', "\n", true}}},
        {"a refused line does not touch the char reader's rest",
         "12\n" + long_line + "\n",
         {{'c', "1", true}, {'r', "", true}, {'c', "2", true}, {'c', "\n", true}, {'c', "", false}}},
        {"a zero byte counts as one and ends the name in its buffer",
         zero_in_39 + "\n" + zero_in_39 + "j\n",
         {{'n', "in.dem", true}, {'r', "", true}}},
        {"a refused last line without a line end, then the end",
         long_line,
         {{'r', "", true}, {'n', "", false}}},
        {"blanks belong to the name",
         "  my file.dem \n",
         {{'n', "  my file.dem ", true}}},
        {"an empty line is an empty name, not the end",
         "\nx\n",
         {{'n', "", true}, {'n', "x", true}}},
        {"CR before LF is dropped for both readers",
         "1\r\nabc\r\n",
         {{'c', "1", true}, {'c', "\n", true}, {'n', "abc", true}}},
        {"a CR elsewhere in a line stays",
         "a\rb\nc\r\r\nd\r",
         {{'n', "a\rb", true}, {'n', "c\r", true}, {'n', "d\r", true}}},
        {"a last line without a line end is still a line",
         "1\nlast",
         {{'c', "1", true}, {'c', "\n", true}, {'n', "last", true}, {'n', "", false}}},
        {"the char reader's last line without a line end",
         "x",
         {{'c', "x", true}, {'c', "", false}}},
        {"end of input gives false to both readers",
         "",
         {{'c', "", false}, {'n', "", false}}},
    };
    for (const reader_case& rc : cases) {
        SCOPED_TRACE(rc.title);
        script(rc.input);
        for (std::size_t k = 0; k < rc.steps.size(); ++k) {
            const reader_step& step = rc.steps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            if (step.op == 'c') {
                char c = 0;
                bool ok = console::read_char(c);
                ASSERT_EQ(ok, step.ok);
                if (ok) {
                    EXPECT_EQ(std::string(1, c), step.expect);
                }
            } else {
                const std::string got = name();
                const console::name_result want = !step.ok          ? console::name_result::ended
                                                  : step.op == 'r' ? console::name_result::too_long
                                                                   : console::name_result::taken;
                ASSERT_EQ(static_cast<int>(last_), static_cast<int>(want));
                if (want == console::name_result::taken) {
                    EXPECT_EQ(got, step.expect);
                }
            }
        }
    }
}

TEST_F(scripted_console, OutputIsCollectedInProgramOrder) {
    script("");
    console::write_text("rows is:  ");
    console::write_int(-421);
    console::end_line();
    console::print("%.4f|%.5f|%s|%i", 1.5, 0.254, "x", 7);
    console::error_line("Cannot write %s.", "a.tga");
    console::write_untrusted("\x1b]0;title\x07\x7f\x80");
    console::flush();
    // A script sees the error line in order, and a file's bytes unchanged.
    EXPECT_EQ(out_, "rows is:  -421\n1.5000|0.25400|x|7Cannot write a.tga.\n\x1b]0;title\x07\x7f\x80");
}

#ifndef _WIN32
// Off a terminal, output is gathered and written in pieces of 64 KiB, each
// as its buffer fills: standard output redirected to a file sees nothing of
// a piece before it is whole, then every byte in order; flush() writes the
// rest.
TEST(ConsoleOutput, GatheredOffATerminalAndWrittenInPiecesOf64KiB) {
    if (::isatty(1)) GTEST_SKIP() << "standard output is a terminal, where every line is written at once; "
                                      "run with standard output redirected, as ctest does";
    constexpr std::size_t kPiece = 64 * 1024;
    const std::string line(99, 'x');  // 100 bytes with the line end
    const int lines = static_cast<int>(3 * kPiece / 100 + 10);
    temp_dir dir;
    const std::string path = dir.file("stdout.txt");
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 1);
    ::close(fd);
    console::script("", nullptr);
    std::vector<std::size_t> sizes;  // of the file after each line
    struct stat st;
    for (int k = 0; k < lines; ++k) {
        console::write_text(line.c_str());
        console::end_line();
        sizes.push_back(::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0);
    }
    console::flush();
    ::dup2(saved, 1);
    ::close(saved);

    // The buffer goes out whenever it is full, so the file holds every
    // whole piece of the text so far and nothing of the piece being filled.
    std::size_t total = 0;
    for (int k = 0; k < lines; ++k) {
        total += line.size() + 1;
        ASSERT_EQ(sizes[static_cast<std::size_t>(k)], total / kPiece * kPiece) << "after line " << k + 1;
    }
    std::string all;
    for (int k = 0; k < lines; ++k) all += line + "\n";
    EXPECT_TRUE(read_file(path) == all) << "the pieces differ from the lines written";
}
#endif

// ---------------------------------------------------------------- in_file

// Past the end every get and peek gives 0xFF, and each get still counts in
// the position; a seek back reads the file again.
struct end_case {
    const char* what;
    std::string bytes;
    int gets_past_end;
    std::size_t seek_to;
};

TEST(InFile, GetsPastTheEndYieldFFAndAreCounted) {
    const std::vector<end_case> cases = {
        {"two bytes", "AB", 5, 1},
        {"an empty file", "", 2, 0},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("a.dem"), c.bytes);
        file::in_file in;
        in.open(dir.file("a.dem").c_str());
        ASSERT_FALSE(in.fail());
        EXPECT_EQ(in.tell(), 0u);
        for (char byte : c.bytes) {
            EXPECT_EQ(in.peek(), static_cast<unsigned char>(byte));
            EXPECT_EQ(in.get(), static_cast<unsigned char>(byte));
        }
        for (int k = 0; k < c.gets_past_end; ++k) {
            EXPECT_EQ(in.peek(), 0xFF);
            EXPECT_EQ(in.get(), 0xFF) << "get " << k << " past the end";
        }
        EXPECT_EQ(in.tell(), c.bytes.size() + static_cast<std::size_t>(c.gets_past_end))
            << "the position counts the gets past the end";
        in.seek(c.seek_to);
        for (std::size_t k = c.seek_to; k < c.bytes.size(); ++k)
            EXPECT_EQ(in.get(), static_cast<unsigned char>(c.bytes[k])) << "after the seek back, byte " << k;
        EXPECT_EQ(in.get(), 0xFF);
    }
}

TEST(InFile, ReadsAcrossItsBufferBoundary) {
    // More than one 64 KiB buffer: every byte arrives in order, seeks included.
    temp_dir dir;
    std::string bytes(200000, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 % 251);
    write_file(dir.file("big.dem"), bytes);
    file::in_file in;
    in.open(dir.file("big.dem").c_str());
    ASSERT_FALSE(in.fail());
    for (std::size_t k = 0; k < bytes.size(); ++k)
        ASSERT_EQ(in.get(), static_cast<unsigned char>(bytes[k])) << "offset " << k;
    EXPECT_EQ(in.get(), 0xFF);
    in.seek(70000);
    EXPECT_EQ(in.get(), static_cast<unsigned char>(bytes[70000]));
}

TEST(InFile, OnlyRegularFilesOpen) {
    temp_dir dir;
    write_file(dir.file("good.dem"), "x");
    file::in_file in;
    in.open(dir.path().c_str());
    EXPECT_TRUE(in.fail()) << "a directory";
    EXPECT_FALSE(in.is_open());
    in.open(dir.file("missing.dem").c_str());
    EXPECT_TRUE(in.fail()) << "a missing file";
    in.open(dir.file("good.dem").c_str());
    EXPECT_FALSE(in.fail()) << "a good open after a failed one";
    EXPECT_EQ(in.get(), 'x');
    // Reopening the same stream starts again at the first byte.
    in.close();
    in.open(dir.file("good.dem").c_str());
    EXPECT_EQ(in.tell(), 0u);
    EXPECT_EQ(in.get(), 'x');
}

// ---------------------------------------------------------------- out_file

file::identity identity_of(const std::string& path) {
    file::in_file in;
    in.open(path.c_str());
    return in.id();
}

TEST(OutFile, RefusesANameOfAKeptFile) {
    temp_dir dir;
    const std::string dem = dir.file("in.dem");
    write_file(dem, "DEM BYTES");
    std::filesystem::create_hard_link(dem, dir.file("alias.tga"));
    const file::identity keep[] = {identity_of(dir.file("other.dem")), identity_of(dem)};
    ASSERT_TRUE(keep[1].known);

    for (const std::string& name : {dem, dir.file("alias.tga"), dir.path() + "/./in.dem"}) {
        SCOPED_TRACE(name);
        file::out_file out;
        out.open(name.c_str(), keep, 2);
        EXPECT_TRUE(out.fail());
        EXPECT_FALSE(out.is_open());
        EXPECT_EQ(read_file(dem), "DEM BYTES") << "the kept file is left untouched";
    }
}

TEST(OutFile, EmptiesAnExistingFileAndWritesItsBytes) {
    temp_dir dir;
    const std::string tga = dir.file("out.tga");
    write_file(tga, std::string(5000, 'q'));
    file::out_file out;
    out.open(tga.c_str(), nullptr, 0);
    ASSERT_FALSE(out.fail());
    EXPECT_EQ(read_file(tga), "") << "emptied at the open";
    const unsigned char bytes[] = {0x00, 0xFF, 0x0A, 0x0D};
    out.put(0x41);
    out.write(bytes, sizeof bytes);
    EXPECT_TRUE(out.close());
    EXPECT_EQ(read_file(tga), std::string("A\0\xFF\n\r", 5));
}

TEST(OutFile, DiscardLeavesTheFileEmpty) {
    temp_dir dir;
    const std::string tga = dir.file("out.tga");
    file::out_file out;
    out.open(tga.c_str(), nullptr, 0);
    for (int k = 0; k < 100000; ++k) out.put(7);  // more than one buffer reaches the file
    out.discard();
    EXPECT_TRUE(out.close());
    EXPECT_EQ(read_file(tga).size(), 0u);
}

#ifndef _WIN32
// A FIFO without a reader would hold the open for ever: it is refused at once.
// With a reader the whole image goes through it.
TEST(OutFile, AFifoNeedsAReader) {
    temp_dir dir;
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        file::out_file out;
        out.open(fifo.c_str(), nullptr, 0);
        EXPECT_TRUE(out.fail()) << "no reader";
        EXPECT_FALSE(out.is_open());
    }
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string image(100000, '\0');  // more than the pipe holds, so writes must wait
    for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<char>(k % 253);
    file::out_file out;
    out.open(fifo.c_str(), nullptr, 0);
    EXPECT_FALSE(out.fail()) << "a reader is there";
    // The reader starts once the writer is there, so that it never sees an
    // end before the first byte.
    std::string received;
    std::thread drain([&] {
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(reader, chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(got));
    });
    out.write(reinterpret_cast<const unsigned char*>(image.data()), image.size());
    EXPECT_TRUE(out.close());
    drain.join();
    ::close(reader);
    EXPECT_TRUE(received == image) << received.size() << " bytes arrived";
}

// The null device takes an image even while standard input is the null
// device, as it is for a run started with its streams closed: the null
// device is exempt from the standard-stream check.
TEST(OutFile, TheNullDeviceEvenAsStandardInput) {
    const int saved = ::dup(0);
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(saved, 0);
    ASSERT_GE(null, 0);
    ASSERT_EQ(::dup2(null, 0), 0);
    file::out_file out;
    out.open("/dev/null", nullptr, 0);
    const bool failed = out.fail();
    out.close();
    ::dup2(saved, 0);
    ::close(saved);
    ::close(null);
    EXPECT_FALSE(failed) << out.why();
}

// A write past the file-size limit fails (EFBIG, with SIGXFSZ ignored as the
// converter ignores it): flush and close say so, and the close leaves the
// file empty rather than a cut image.
TEST(OutFile, AFailedWriteIsNeverSuccess) {
    temp_dir dir;
    const std::string tga = dir.file("out.tga");
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        file::out_file out;
        out.open(tga.c_str(), nullptr, 0);
        ASSERT_FALSE(out.fail());
        for (int k = 0; k < 2000; ++k) out.put(1);
        EXPECT_FALSE(out.flush());
        EXPECT_FALSE(out.close());
    }
    const std::size_t after_flush = read_file(tga).size();
    {
        // Without a flush the failure shows at the close.
        file::out_file out;
        out.open(tga.c_str(), nullptr, 0);
        for (int k = 0; k < 70000; ++k) out.put(2);
        EXPECT_FALSE(out.close());
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(after_flush, 0u);
    EXPECT_EQ(read_file(tga).size(), 0u);
}

// A stop after the image's close leaves alone the file that next takes the
// number the image had: the stop handler empties only an image still open.
TEST(OutFile, AStopAfterTheCloseEmptiesNoOtherFile) {
    temp_dir dir;
    const std::string tga = dir.file("out.tga");
    const std::string other = dir.file("other.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sys::handle_stops();
        const int lowest = ::open("/dev/null", O_RDONLY);
        ::close(lowest);
        file::out_file out;
        out.open(tga.c_str(), nullptr, 0);
        out.put(1);
        if (out.fail() || !out.close()) ::_exit(2);
        const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd != lowest) ::_exit(3);  // the image's number was not the one taken again
        if (::write(fd, "kept", 4) != 4) ::_exit(4);
        ::raise(SIGTERM);
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(read_file(other), "kept");
    EXPECT_EQ(read_file(tga).size(), 1u) << "the closed image is whole";
}

#endif

}  // namespace
