/* The practical floor of a conversion, for make bench: reads a DEM twice, as
   the converter does, and writes an image of the same size, held whole in
   memory first, without parsing a byte. Built statically by tools/bench.py. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The converter's read size; the header and colour map of its images. */
#define READ_BYTES 65536
#define PROLOGUE_BYTES 786

static unsigned char buffer[READ_BYTES];

/* One pass over the file; the sum of the first byte of each read keeps the
   reads from being anything but reads. */
static int pass(const char *name, unsigned *sum) {
    int fd = open(name, O_RDONLY);
    ssize_t got;
    if (fd < 0) return -1;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) *sum += buffer[0];
    close(fd);
    return got < 0 ? -1 : 0;
}

int main(int argc, char **argv) {
    unsigned sum = 0;
    unsigned char prologue[PROLOGUE_BYTES];
    unsigned char *image;
    long width, height;
    size_t pixels;
    int out;
    if (argc != 5 || (width = atol(argv[3])) < 1 || (height = atol(argv[4])) < 1) {
        fprintf(stderr, "usage: floor DEM OUTPUT WIDTH HEIGHT\n");
        return 2;
    }
    if (pass(argv[1], &sum) != 0 || pass(argv[1], &sum) != 0) {
        perror(argv[1]);
        return 1;
    }
    pixels = (size_t)width * (size_t)height;
    image = malloc(pixels);
    if (!image) return 1;
    memset(image, (int)(sum & 0xFF), pixels);
    memset(prologue, 0, sizeof prologue);
    prologue[12] = (unsigned char)(width & 0xFF);
    prologue[13] = (unsigned char)(width >> 8);
    prologue[14] = (unsigned char)(height & 0xFF);
    prologue[15] = (unsigned char)(height >> 8);
    out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, prologue, sizeof prologue) != (ssize_t)sizeof prologue ||
        write(out, image, pixels) != (ssize_t)pixels || close(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    free(image);
    return 0;
}
