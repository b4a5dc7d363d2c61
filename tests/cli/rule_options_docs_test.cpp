// The rule pages against the option rows of the rule table: a rule with
// options has an Options section with one subsection per option, opening
// with the row's type, default and help, and no subsection the table lacks.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "rule_docs/rule_docs.h"

namespace tarnwick {
namespace {

// The names of the "### `name`" headings of the page's Options section.
std::vector<std::string> documented_options(std::string_view page) {
    std::vector<std::string> names;
    const size_t section = page.find("\n## Options\n");
    if (section == std::string_view::npos) return names;
    const size_t end = page.find("\n## ", section + 1);
    const std::string_view options = page.substr(section, end == std::string_view::npos ? end : end - section);
    constexpr std::string_view kHeading = "\n### `";
    for (size_t at = options.find(kHeading); at != std::string_view::npos; at = options.find(kHeading, at + 1)) {
        const size_t start = at + kHeading.size();
        names.emplace_back(options.substr(start, options.find('`', start) - start));
    }
    return names;
}

TEST(RulePages, DocumentEveryOptionOfTheTableAsItStands) {
    for (const RuleInfo& rule : RULES) {
        SCOPED_TRACE(rule.name);
        const std::string_view page = rule_documentation(rule.code);
        std::vector<std::string> expected;
        for (const RuleOptionInfo& option : options_of(rule.code)) {
            expected.emplace_back(option.name);
            std::string type(option_type_name(option.type));  // opens a sentence
            type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
            const std::string opening = "\n### `" + std::string(option.name) + "`\n\n" + type + ", default `" +
                                        (option.default_value ? "true" : "false") + "`. " + std::string(option.help) +
                                        "\n";
            EXPECT_NE(page.find(opening), std::string_view::npos) << "the page lacks" << opening;
        }
        EXPECT_EQ(documented_options(page), expected);
    }
}

}  // namespace
}  // namespace tarnwick
