// Benchmark launcher: runs a program with a file as its standard input and
// its standard output and error sent to /dev/null, with no shell between.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: with_input FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
        std::perror("with_input");
        return 2;
    }
    ::execvp(argv[2], argv + 2);
    std::perror("with_input: exec");
    return 127;
}
