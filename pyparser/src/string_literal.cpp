// Placeholder until the tokenizer lands.
#include "pyparser/string_literal.h"

namespace pyparser {
std::optional<std::string> string_literal_value(std::string_view, const Constant&) { return std::nullopt; }
}  // namespace pyparser
