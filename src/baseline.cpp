// Placeholder until the baseline file lands.
#include "baseline.h"

namespace tarnwick {
std::optional<std::string> write_baseline(const std::filesystem::path&, const std::vector<Diagnostic>&) {
    return std::string("baseline writing is not available yet");
}
std::optional<std::string> apply_baseline(const std::filesystem::path&, std::vector<Diagnostic>&) {
    return std::string("baseline reading is not available yet");
}
}  // namespace tarnwick
