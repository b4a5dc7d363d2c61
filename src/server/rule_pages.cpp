/*
 * Finds the documentation page of each rule by looking for files at a fixed place relative to the
 * program's own path.
 */
#include "server/rule_pages.h"

#include <system_error>

#include "server/linter_adapter.h"
#include "server/uri.h"

namespace tarnwick::server {

RulePages find_rule_pages(const std::filesystem::path& executable) {
    RulePages pages;
    // An empty or relative path would be searched from the working directory, so it yields no
    // pages at all.
    if (!executable.is_absolute()) return pages;
    // For /usr/bin/tarnwick this gives /usr/share/doc/tarnwick/rules.
    const std::filesystem::path folder = executable.parent_path().parent_path() / "share/doc/tarnwick/rules";
    for (size_t index = 0; index < kRuleCodeCount; ++index) {
        std::filesystem::path page = folder / rule_code_text(static_cast<RuleCode>(index));
        page += ".md";
        std::error_code error;
        // The error_code overload makes a missing or unreadable page leave its entry empty instead
        // of throwing.
        if (std::filesystem::is_regular_file(page, error)) pages[index] = file_uri_from_path(page);
    }
    return pages;
}

std::filesystem::path running_executable() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable;
}

}  // namespace tarnwick::server
