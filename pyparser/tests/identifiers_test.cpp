// Identifiers as Python reads them: a non-ASCII name is compared in its
// NFKC form (PEP 3131), so `ｃast` is `cast`. The parser gives every
// identifier in that form, wherever it stands, while ranges keep to the
// source bytes. Expected forms are CPython 3.13's unicodedata.normalize.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "positioned_nodes.h"
#include "pyparser/parser.h"
#include "unicode_tables.h"

namespace pyparser {
namespace {

TEST(Nfkc, GivesPythonsFormOfAnIdentifier) {
    const struct {
        const char* identifier;
        const char* normalized;  // null: already in NFKC form
    } cases[] = {
        {"\uff43ast", "cast"},                      // fullwidth letter
        {"\ufb01le", "file"},                       // ligature
        {"x\u1d62", "xi"},                          // modifier letter
        {"\u210c", "H"},                            // letterlike symbol
        {"\u212b", "\u00c5"},                       // singleton: the Angstrom sign is Å
        {"e\u0301", "\u00e9"},                      // canonical composition
        {"\u00e9", nullptr},                        // precomposed already
        {"\u1100\u1161\u11a8", "\uac01"},           // conjoining jamo make a syllable
        {"\uac01", nullptr},                        // which decomposes and composes back
        {"a\u0301\u0323", "\u1ea1\u0301"},          // marks reordered by class, then composed
        {"a\u0323\u0301", "\u1ea1\u0301"},
        {"a\u0301\u0301", "\u00e1\u0301"},          // a mark of the same class is blocked
        {"x\u0345\u0301", "x\u0301\u0345"},         // reordered, nothing composes
        {"\u1e9b\u0323", "\u1e69"},                 // compatibility decomposition, reorder, recompose
        {"A\u0308\u0304", "\u01de"},                // two compositions on one starter
        {"\u00fcber\uff3f", "\u00fcber_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        std::string out = "unchanged";
        EXPECT_EQ(unicode::nfkc_identifier(c.identifier, out), c.normalized != nullptr);
        EXPECT_EQ(out, c.normalized != nullptr ? c.normalized : "unchanged");
    }
    // A long run of marks costs a sort, not a scan per mark: the marks
    // below the letter come first, the first of them composes with it.
    std::string marks = "a", sorted = "\u1ea1";
    for (int i = 0; i < 200000; ++i) marks += i % 2 ? "\u0301" : "\u0323";
    for (int i = 1; i < 100000; ++i) sorted += "\u0323";
    for (int i = 0; i < 100000; ++i) sorted += "\u0301";
    std::string out;
    ASSERT_TRUE(unicode::nfkc_identifier(marks, out));
    EXPECT_TRUE(out == sorted);
}

// "Class:identifiers" of every node that holds identifiers, in walk order.
std::string identifiers_of(std::string_view source) {
    const ParsedModule m = parse_module(source);
    EXPECT_TRUE(m.errors.empty()) << source << ": " << m.errors[0].message;
    std::string out;
    for_each_positioned_node(m.body, [&](std::string_view cls, ByteRange, NodeRef node) {
        std::string names;
        const bool named = for_each_identifier(node, [&](std::optional<std::string_view> id) {
            names += names.empty() ? "" : ",";
            names += id ? std::string(*id) : "-";
        });
        if (named) out += (out.empty() ? "" : " ") + std::string(cls) + ":" + names;
    });
    return out;
}

// Fullwidth letters (ｃ is U+FF43) wherever an identifier stands.
TEST(ParserIdentifiers, EveryIdentifierIsInItsNfkcForm) {
    const struct {
        const char* source;
        const char* identifiers;
    } cases[] = {
        {"\uff43ast(int, x)\n", "Name:cast Name:int Name:x"},
        {"def \uff46(\uff58: \uff4fbject, *\uff41, \uff4b=1, **\uff57) -> \uff54: pass\n",
         "FunctionDef:f arg:x Name:object arg:a arg:k arg:w Name:t"},
        {"class \uff23(\uff22, meta\uff43lass=\uff2d): pass\n", "ClassDef:C Name:B keyword:metaclass Name:M"},
        {"\uff54yping.\uff43ast(t\uff59p=\uff49nt)\n", "Attribute:cast Name:typing keyword:typ Name:int"},
        {"import \uff54yping.\uff41bc as \uff54\n", "alias:typing.abc,t"},
        {"import \uff4fs . \uff50ath\n", "alias:os.path,-"},
        {"from \uff54yping import \uff43ast as \uff43, \uff21ny\n", "ImportFrom:typing alias:cast,c alias:Any,-"},
        {"from . import \uff58\n", "ImportFrom:- alias:x,-"},
        {"def f():\n    global \uff47\n    nonlocal \uff4e\n", "FunctionDef:f Global:g Nonlocal:n"},
        {"try:\n    pass\nexcept \uff25 as \uff45:\n    pass\n", "ExceptHandler:e Name:E"},
        {"match x:\n    case \uff30(\uff41=[*\uff52], b={**\uff4d}) | \uff43:\n        pass\n",
         "Name:x MatchClass:a,b Name:P MatchStar:r MatchMapping:m MatchAs:c"},
        {"type \uff21[\uff34, *\uff35, **\uff36] = \uff34\n", "Name:A TypeVar:T TypeVarTuple:U ParamSpec:V Name:T"},
        {"\uff58 = (\uff59 := 1)\n", "Name:x Name:y"},
        // Names already in NFKC form, and ASCII ones after non-ASCII ones,
        // are their source text.
        {"\u00e9t\u00e9 = \uff45 + e\n", "Name:\u00e9t\u00e9 Name:e Name:e"},
    };
    for (const auto& c : cases) EXPECT_EQ(identifiers_of(c.source), c.identifiers) << c.source;
}

TEST(ParserIdentifiers, NormalizedNamesKeepTheirSourceRangeAndContext) {
    // ｃ takes three bytes: the name spans [0, 6) in the source.
    const std::string text = "\uff43ast = 1\ndel \uff43ast, e\u0301\n";
    const ParsedModule m = parse_module(text);
    ASSERT_TRUE(m.errors.empty());
    const Expr* target = m.body[0]->as<Assign>()->targets[0];
    EXPECT_EQ(target->range(), (ByteRange{0, 6}));
    EXPECT_EQ(target->as<Name>()->id(), "cast");
    EXPECT_EQ(target->as<Name>()->ctx(), ExprContext::Store);
    const ExprList& deleted = m.body[1]->as<Delete>()->targets;
    EXPECT_EQ(deleted[0]->range(), (ByteRange{15, 21}));
    EXPECT_EQ(deleted[0]->as<Name>()->ctx(), ExprContext::Del);
    EXPECT_EQ(deleted[1]->as<Name>()->id(), "\u00e9");
    EXPECT_EQ(deleted[1]->range(), (ByteRange{23, 26}));

    // The same in an expression parsed on its own (a string annotation).
    const ParsedExpression annotation = parse_expression("\uff44ict[str, \uff4fbject]");
    const Subscript* subscript = annotation.expr->as<Subscript>();
    ASSERT_NE(subscript, nullptr);
    EXPECT_EQ(subscript->value->as<Name>()->id(), "dict");
    EXPECT_EQ(subscript->value->range(), (ByteRange{0, 6}));
    EXPECT_EQ(subscript->slice->as<Tuple>()->elts[1]->as<Name>()->id(), "object");
}

}  // namespace
}  // namespace pyparser
