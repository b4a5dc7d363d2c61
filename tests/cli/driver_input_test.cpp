#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "driver/driver.h"

namespace tarnwick {
namespace {

// Runs a check of standard input with `source` as standard input and
// returns the status and what went to standard error.
std::pair<uint8_t, std::string> check_stdin_from(const char* source) {
    int saved = ::dup(STDIN_FILENO);
    int fd = ::open(source, O_RDONLY);
    EXPECT_GE(fd, 0) << source;
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    CheckOptions args;
    args.paths = {"-"};
    testing::internal::CaptureStderr();
    uint8_t status = run_check(args);
    std::string errors = testing::internal::GetCapturedStderr();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    return {status, errors};
}

TEST(DriverInput, AnEndlessStandardInputEndsWithAnError) {
    EXPECT_EQ(check_stdin_from("/dev/zero"),
              std::make_pair(uint8_t{2}, std::string("error: failed to read stdin: input is too large (more than "
                                                     "4294967295 bytes)\n")));
    EXPECT_EQ(check_stdin_from("/dev/null"), std::make_pair(uint8_t{0}, std::string()));
}

}  // namespace
}  // namespace tarnwick
