// The one shape of a failure in the library: a complete one-line message
// (without the "error: " the driver puts before it) and, when known, where
// it happened. Library functions return it; only the run driver prints.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

struct ErrorLocation {
    std::string path;
    uint32_t line = 0;    // 1-based; 0 when the error concerns the whole file
    uint32_t column = 0;  // 1-based; 0 when unknown
    bool operator==(const ErrorLocation&) const = default;
};

struct Error {
    std::string message;
    std::optional<ErrorLocation> location;
    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> failure(std::string message, std::optional<ErrorLocation> location = std::nullopt) {
    return std::unexpected(Error{std::move(message), std::move(location)});
}

// The same error with `context` before its message ("failed to read x: ").
inline Error with_context(std::string_view context, Error error) {
    error.message.insert(0, context);
    return error;
}

}  // namespace tarnwick
