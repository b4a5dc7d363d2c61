// Escape processing shared by the lexer (validation) and string values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pyparser::detail {

struct EscapeResult {
    enum class Status : uint8_t { Ok, Invalid, Unsupported };
    Status status = Status::Ok;
    uint32_t offset = 0;   // of the offending escape, relative to the body
    uint32_t length = 0;   // bytes of the offending escape, on character boundaries
    std::string_view message;
};

struct LiteralFlags {
    bool raw = false;
    bool bytes = false;
    bool fstring_literal = false;  // `{{` and `}}` stand for one brace
};

// Processes the body of a literal (the text between its quotes). With `out`
// null it only validates; otherwise it appends the value as UTF-8 (bytes
// literals: the raw byte values). Line breaks in the body count as "\n",
// as the interpreter reads them. `\N{...}` is validated for its form only, so
// decoding it reports Unsupported; so does a lone surrogate, which UTF-8
// cannot hold.
EscapeResult process_literal_body(std::string_view body, LiteralFlags flags, std::string* out);

}  // namespace pyparser::detail
