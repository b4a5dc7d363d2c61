#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Buffers of 1 MiB and more are mapped on their own, so those a file
    // check frees on the way (tokens, outgrown vectors) go back to the
    // system instead of staying resident beside the tree; glibc would
    // otherwise raise this threshold after each large free. The heap keeps
    // up to 32 MiB of free top instead of returning it at every turn, which
    // costs page faults on runs over many small files.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
    return tarnwick::run_command_line(argc, argv);
}
