// Values of string and bytes literals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pyparser/ast.h"

namespace pyparser {

// The value of a Str constant: its implicitly concatenated parts with their
// escape sequences processed (\N{...} included), as UTF-8. `source` is the
// text the constant's ranges point into. Returns nothing for a constant that
// is not Str or whose escapes are invalid.
std::optional<std::string> string_literal_value(std::string_view source, const Constant& constant);

}  // namespace pyparser
