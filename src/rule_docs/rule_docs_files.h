// The rule pages as compiled in from docs/rules/ (a generated source).
#pragma once

#include <span>
#include <string_view>

namespace tarnwick {

struct RuleDocFile {
    std::string_view stem;  // the file name without ".md", such as "TWK004"
    std::string_view text;
};

std::span<const RuleDocFile> rule_doc_files();

}  // namespace tarnwick
