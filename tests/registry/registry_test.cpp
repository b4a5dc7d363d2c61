/*
 * Checks the rule table, the parsing of one selector text into rule codes, the merging of select
 * and ignore lists into the enabled rules, and set membership. Results are compared as vectors, so
 * the order of codes matters as well as their presence. TWK000 is the special case throughout: it
 * has no row in the table and the TWK group leaves it out, yet it can be selected by its own code.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace tarnwick {
namespace {

using C = RuleCode;
// What the whole group expands to, in table order and without TWK000.
const std::vector<RuleCode> kAllRules = {C::TWK001, C::TWK002, C::TWK003, C::TWK004,
                                         C::TWK005, C::TWK006, C::TWK007};

TEST(Registry, CodeTextsAndRowsAgree) {
    EXPECT_EQ(as_str(C::TWK000), "TWK000");
    // An ASSERT, because the fixed indexes 3 and 6 below would read past the end of a shorter
    // table.
    ASSERT_EQ(RULES.size(), 7u);
    for (size_t i = 0; i < RULES.size(); ++i) {
        // Row 0 holds TWK001, so a row's code is its index plus one: row 3 is TWK004.
        EXPECT_EQ(static_cast<size_t>(RULES[i].code), i + 1);
        EXPECT_EQ(as_str(RULES[i].code), "TWK00" + std::to_string(i + 1));
        // Every name selects its own row and every description is a sentence.
        EXPECT_EQ(parse_selector(RULES[i].name), std::vector<RuleCode>{RULES[i].code});
        EXPECT_TRUE(RULES[i].description.ends_with('.'));
    }
    EXPECT_EQ(RULES[3].name, "unsafe-cast");
    EXPECT_EQ(RULES[6].description, "Reject directly returning or casting unvalidated deserialization output.");
}

// No value means the text was rejected, which differs from a selector that yields codes.
struct SelectorCase {
    const char* text;
    std::optional<std::vector<RuleCode>> expected;
};

TEST(Registry, ParseSelector) {
    // Codes and the group prefix match in either case, rule names only in lower case. White space
    // is trimmed at the ends but not inside, and a text holds a single selector, so partial codes
    // and comma lists are rejected.
    const SelectorCase cases[] = {
        {"TWK", kAllRules},
        {"Twk", kAllRules},
        {"tWK", kAllRules},
        {"TWK000", std::vector{C::TWK000}},
        {"twk000", std::vector{C::TWK000}},
        {"TWK004", std::vector{C::TWK004}},
        {" twk004 ", std::vector{C::TWK004}},
        // Unicode white space: NBSP, ideographic space, line separator.
        {"\u00A0TWK007\u3000\u2028", std::vector{C::TWK007}},
        {"\tunsafe-cast\n", std::vector{C::TWK004}},
        {"unsafe-cast", std::vector{C::TWK004}},
        {"Unsafe-Cast", std::nullopt},
        {"UNSAFE-CAST", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"TWK00", std::nullopt},
        {"TWK1", std::nullopt},
        {"TWK008", std::nullopt},
        {"TWK0001", std::nullopt},
        {"broad", std::nullopt},
        {"TWK001,TWK002", std::nullopt},
        {"TWK 001", std::nullopt},
        // Non-ASCII letters are not folded: a Kelvin sign is no K.
        {"TW\u212A", std::nullopt},
        {"\xff", std::nullopt},
    };
    for (const SelectorCase& c : cases) EXPECT_EQ(parse_selector(c.text), c.expected) << "selector: " << c.text;
}

struct EnabledCase {
    std::vector<std::string> select;
    std::vector<std::string> ignore;
    std::vector<RuleCode> expected;
};

TEST(Registry, ResolveEnabledRules) {
    // Selectors expand in order with repeats dropped, then ignored codes are removed. For TWK004,
    // TWK, TWK002 the first gives 4, the group adds 1, 2, 3, 5, 6, 7, and the last adds nothing. A
    // result emptied by ignore stays empty; only a select list without valid entries falls back to
    // all rules.
    const EnabledCase cases[] = {
        {{}, {}, kAllRules},
        {{"TWK"}, {}, kAllRules},
        {{"TWK000"}, {}, {C::TWK000}},
        {{"TWK001", "broad-object-parameter", "TWK001"}, {}, {C::TWK001}},
        // The first occurrence fixes the order.
        {{"TWK004", "TWK", "TWK002"}, {}, {C::TWK004, C::TWK001, C::TWK002, C::TWK003, C::TWK005, C::TWK006, C::TWK007}},
        {{"TWK"}, {"TWK"}, {}},
        {{}, {"TWK"}, {}},
        {{"TWK"}, {"TWK000"}, kAllRules},
        {{"TWK003"}, {"known-value-widening", "TWK003"}, {}},
        {{"TWK"}, {"TWK002", "unsafe-cast"}, {C::TWK001, C::TWK003, C::TWK005, C::TWK006, C::TWK007}},
        // Invalid texts (already rejected by validation) are skipped; a
        // select list of only invalid texts acts like an empty one.
        {{"nope", "TWK005"}, {"nope"}, {C::TWK005}},
        {{"nope"}, {}, kAllRules},
    };
    for (const EnabledCase& c : cases) {
        EXPECT_EQ(resolve_enabled_rules(c.select, c.ignore), c.expected)
            << "select size " << c.select.size() << ", ignore size " << c.ignore.size();
    }
}

TEST(Registry, RuleSetMembership) {
    // TWK000 can be a member like any other code, though it has no table row.
    RuleSet set = make_rule_set({C::TWK000, C::TWK007});
    EXPECT_TRUE(set.contains(C::TWK000));
    EXPECT_TRUE(set.contains(C::TWK007));
    EXPECT_FALSE(set.contains(C::TWK001));
    EXPECT_FALSE(make_rule_set({}).contains(C::TWK000));
}

}  // namespace
}  // namespace tarnwick
