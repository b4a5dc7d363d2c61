// Placeholder until the output formats land.
#include "output.h"

namespace tarnwick {
void render_concise(const std::vector<Diagnostic>&, std::FILE*) {}
std::string render_json(const std::vector<Diagnostic>&) { return "{}"; }
std::string render_sarif(const std::vector<Diagnostic>&) { return "{}"; }
std::string json_quote(std::string_view text) { return "\"" + std::string(text) + "\""; }
}  // namespace tarnwick
