#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // A fixed threshold: glibc otherwise raises it after each large free, so
    // the buffers a file check frees on the way (tokens, outgrown vectors)
    // stay resident beside the tree instead of going back to the system.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return tarnwick::run_command_line(argc, argv);
}
