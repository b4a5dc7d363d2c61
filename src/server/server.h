// `tarnwick server`: a language server on standard input and output.
#pragma once

#include <chrono>
#include <string_view>

namespace tarnwick::server {

struct ServerOptions {
    std::string_view version;
    int input_fd = 0;
    int output_fd = 1;
    std::chrono::milliseconds debounce{50};
};

// Serves one client until `exit` or the end of the input; returns the exit
// status (0 after a shutdown request, else 1).
int run_server(const ServerOptions& options);

}  // namespace tarnwick::server
