// Replacing a file as a whole: the baseline and `--output-file` are written
// so that a failed or interrupted write leaves the old file as it was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

// Writes the content to the stream it is given; a failed write shows in the
// stream's error state.
using ContentWriter = std::function<void(std::FILE* out)>;

// Replaces `target` with what `write` produces: the content goes to an
// unnamed or hidden temporary file beside the target, is flushed to disk and
// then takes the target's name. A hidden name, whose length fits the file
// system's limit whatever the target's, is used only where the file system
// has no unnamed files. A symbolic link is followed to the end of its chain,
// also when that file does not exist yet, and the link stays; a device or
// pipe (say /dev/null) is written to in place. A new file gets the mode
// 0666 less the umask, a replaced one keeps its mode. The error is the
// system's description of the first failure.
Result<void> replace_file(const std::filesystem::path& target, const ContentWriter& write);
Result<void> replace_file(const std::filesystem::path& target, std::string_view text);

}  // namespace tarnwick
