// The type predicates the rules ask, each with matching and non-matching
// annotations. The probe is the last expression statement or annotation.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace tarnwick::testing {
namespace {

// These lines go in front of every row, so a row may use Any, Union or typing.X directly.
// Sequence, TypeGuard, TypeIs and typing_extensions are not bound here, so a row about them has to
// add its own import. The last line ends in a newline, which lets the row's source begin a new
// statement.
constexpr const char* kImports =
    "from typing import Any, Dict, List, Mapping, MutableMapping, Optional, Set, Tuple, Union\n"
    "import typing\n"
    "import collections.abc\n";

// A source may hold several statements. In "Any\nAny = int" the probe is still the first line,
// because an assignment is not an expression statement.
struct Row {
    std::string source;  // appended to kImports
    bool expected;
};

// Loads each row as a module of its own, so a rebinding such as "Any = int" cannot leak into the
// next row. The probe's scope is passed along so that names in a function body see its parameters
// and locals.
void check(Predicate predicate, std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        // All rows share the assertions below, so this trace is what identifies the failing row.
        SCOPED_TRACE(row.source);
        const auto module = load(kImports + row.source + "\n");
        const Probe probe = find_probe(*module);
        // A row without a probe ends this call and leaves the later rows unchecked, since the next
        // statement dereferences the pointer. A wrong answer there only records a failure and the
        // loop goes on.
        ASSERT_NE(probe.expr, nullptr);
        EXPECT_EQ(predicate(module->resolver(), *probe.expr, probe.scope), row.expected);
    }
}

// String forms are compared after Python's own decoding: '\x41ny' is Any because 0x41 is "A", and
// 'Any' 'thing' joins to Anything, which does not match. Bytes never count as an annotation here.
TEST(IsAny, Table) {
    check(is_any, {
        {"Any", true},
        {"typing.Any", true},
        {"import typing as t\nt.Any", true},
        {"from typing import Any as A\nA", true},
        {"x: Any", true},
        {"import typing_extensions\ntyping_extensions.Any", false},
        {"Any = int\nAny", false},
        // The last binding of the scope decides, also before it.
        {"Any\nAny = int", false},
        {"def f(Any):\n    Any", false},
        {"def f():\n    global Any\n    Any", true},
        {"'Any'", true},
        {"\"'Any'\"", true},
        {"'\\x41ny'", true},
        {"'  Any'", true},
        {"'Any['", false},
        {"'Any' 'thing'", false},
        {"b'Any'", false},
        // A chain that ends at a name bound by an import is no alias.
        {"Loose = Any\nLoose", false},
        {"Loose = 'Any'\nLoose", true},
        {"Loose = typing.Any\nLoose", true},
        {"L1 = 'L2'\nL2 = 'Any'\nL1", true},
        {"Optional[Any]", false},
        {"Any | None", false},
        {"List[Any]", false},
        {"object", false},
    });
}

// The bare name counts only while no visible scope binds it, so a parameter or module variable
// called object turns the answer to no. An alias counts when its chain ends in a string, as in O =
// 'object', but not when it ends in the bare builtin, as in Obj = object.
TEST(IsObject, Table) {
    check(is_object, {
        {"object", true},
        {"x: object", true},
        {"'object'", true},
        {"'obj' 'ect'", true},
        {"\"'object'\"", true},
        {"O = 'object'\nO", true},
        {"O = \"'object'\"\nO", true},
        {"def f(object):\n    object", false},
        {"object = int\nobject", false},
        {"def f():\n    object", true},
        {"import builtins\nbuiltins.object", false},
        {"Obj = object\nObj", false},
        {"Object", false},
        {"object | None", false},
        {"Any", false},
    });
}

// Subscripts are peeled off before the name is compared, even repeated ones as in dict[str,
// int][int]. Lowercase dict matches only as the unshadowed builtin, so typing.dict is no mapping.
TEST(IsMappingType, Table) {
    check(is_mapping_type, {
        {"Dict", true},
        {"Mapping[str, int]", true},
        {"MutableMapping", true},
        {"typing.Dict[str, Any]", true},
        {"collections.abc.Mapping", true},
        {"collections.abc.MutableMapping[str, int]", true},
        {"from collections.abc import Mapping as M\nM", true},
        {"dict", true},
        {"dict[str, int]", true},
        {"dict[str, int][int]", true},
        {"'dict[str, int]'", true},
        {"M = dict[str, int]\nM", true},
        {"M = 'Mapping'\nM", true},
        {"dict = list\ndict[int]", false},
        {"def f(dict):\n    dict", false},
        {"list[int]", false},
        {"typing.Sequence", false},
        {"from collections import OrderedDict\nOrderedDict", false},
        {"from collections import abc\nabc.Set", false},
        {"typing.dict", false},
        {"Any", false},
        {"'dict['", false},
    });
}

// The annotation must itself be a union: Any alone fails while Union[Any] passes. Members are
// searched through nested unions, strings and aliases, but not through the arguments of other
// generics, so List[Any] | None fails. Optional[Any] is not treated as a union.
TEST(UnionContainsBroad, Table) {
    check(union_contains_broad, {
        {"Any | None", true},
        {"None | object", true},
        {"int | str | Any", true},
        {"Any | int | str", true},
        {"int | (str | object)", true},
        {"int | 'Any'", true},
        {"'int | Any'", true},
        {"Union[Any, None]", true},
        {"typing.Union[int, object]", true},
        {"Union[Any]", true},
        {"Union[Union[int, Any], str]", true},
        {"Union[int, str | Any]", true},
        {"Union['Any', int]", true},
        {"U = int | Any\nU", true},
        {"U = 'int | Any'\nU", true},
        {"U = Union[int, Any]\nx: U | None", true},
        {"int | str", false},
        {"Union[int, str]", false},
        {"Optional[Any]", false},
        {"Any", false},
        {"int + Any", false},
        {"List[Any] | None", false},
        {"import typing_extensions\ntyping_extensions.Union[Any, int]", false},
        {"'int | Any['", false},
        {"Obj = object\nint | Obj", false},
    });
}

// An alias to the string 'object' passes without any union, though plain object does not. Nested =
// OrNone stands before OrNone is assigned and still resolves, so the order of the assignments does
// not matter.
TEST(UnionContainsObject, Table) {
    check(union_contains_object, {
        {"object | None", true},
        {"None | int | object", true},
        {"Union[int, object]", true},
        {"Union[object]", true},
        {"Union[int, Union[str, object]]", true},
        {"Union[int, str | object]", true},
        {"'object | None'", true},
        {"OrNone = object | None\nOrNone", true},
        {"O = 'object'\nO", true},
        {"Nested = OrNone\nOrNone = int | object\nNested", true},
        {"Optional[object]", false},
        {"Any | None", false},
        {"Union[Any, int]", false},
        {"int | str", false},
        {"object", false},
        {"Obj = object\nObj", false},
        {"int & object", false},
    });
}

// One broad element is enough, so tuple[str, Any] passes on its second. Strings are read for
// elements, as in list['Any'], but not for the collection as a whole, whether written in place or
// behind an alias.
TEST(IsBroadCollection, Table) {
    check(is_broad_collection, {
        {"list[Any]", true},
        {"typing.List[object]", true},
        {"set[int | Any]", true},
        {"tuple[str, Any]", true},
        {"Tuple[Any, ...]", true},
        {"Set[Union[int, Any]]", true},
        {"list['Any']", true},
        {"L = list[Any]\nL", true},
        {"L = M\nM = List[object]\nL", true},
        {"tuple[int, ...]", false},
        {"frozenset[Any]", false},
        {"from typing import Sequence\nSequence[Any]", false},
        {"List[int]", false},
        {"'list[Any]'", false},
        {"list = 1\nlist[Any]", false},
        {"dict[str, Any]", false},
        {"list", false},
        {"L = 'list[Any]'\nL", false},
    });
}

// Only the second argument counts, so Dict[Any, int] and dict[Any] both fail. A value that is
// itself a mapping is searched in turn: Mapping[str, Mapping[int, dict[str, object]]] passes at
// the third level. A list as the value stops the search, and aliases of the whole mapping are not
// followed.
TEST(HasBroadValueType, Table) {
    check(has_broad_value_type, {
        {"dict[str, Any]", true},
        {"Dict[str, object]", true},
        {"dict[str, int | Any]", true},
        {"dict[str, Union[int, object]]", true},
        {"dict[str, dict[str, Any]]", true},
        {"Mapping[str, Mapping[int, dict[str, object]]]", true},
        {"collections.abc.MutableMapping[str, object]", true},
        {"dict[str, 'Any']", true},
        {"'dict'[str, Any]", true},
        {"dict[str, int]", false},
        {"Dict[Any, int]", false},
        {"dict[str, list[Any]]", false},
        {"Mapping[str, Any] | None", false},
        {"dict", false},
        {"dict[Any]", false},
        {"list[str, Any]", false},
        {"J = dict[str, Any]\nJ", false},
        {"'dict[str, Any]'", false},
        {"dict[str, Optional[Any]]", false},
    });
}

// The last row is a cycle of aliases: L1 leads to L2 and back, so the search must end and answer
// no.
TEST(UnionContainsAny, Table) {
    check(union_contains_any, {
        {"Any | None", true},
        {"None | int | typing.Any", true},
        {"Union[int, Any]", true},
        {"Union[int, Union[str, 'Any']]", true},
        {"OrNone = Any | None\nOrNone", true},
        {"object | None", false},
        {"Union[int, object]", false},
        {"Optional[Any]", false},
        {"Any", false},
        {"L1 = L2\nL2 = L1\nL1 | int", false},
    });
}

// Unlike has_broad_value_type, object does not count here, neither directly, in a union nor in a
// nested mapping.
TEST(HasAnyValueType, Table) {
    check(has_any_value_type, {
        {"dict[str, Any]", true},
        {"Mapping[str, int | Any]", true},
        {"dict[str, Union[object, Any]]", true},
        {"dict[str, dict[str, Any]]", true},
        {"dict[str, object]", false},
        {"Dict[str, object | None]", false},
        {"dict[str, dict[str, object]]", false},
        {"dict[Any, int]", false},
    });
}

// Here typing_extensions is accepted as well as typing, unlike in is_any. Only the outermost type
// counts, so a TypeGuard inside Optional fails, and a string that does not parse answers no.
TEST(IsTypePredicate, Table) {
    check(is_type_predicate, {
        {"from typing import TypeGuard\nTypeGuard[int]", true},
        {"typing.TypeIs[int]", true},
        {"import typing_extensions as te\nte.TypeGuard[int]", true},
        {"from typing_extensions import TypeIs as Is\n'Is[str]'", true},
        {"from typing import TypeGuard\nG = TypeGuard[int]\nG", true},
        {"from typing import TypeGuard\nG = 'TypeGuard[int]'\nG", true},
        {"TypeGuard[int]", false},
        {"bool", false},
        {"typing.Optional[int]", false},
        {"from typing import TypeGuard\nOptional[TypeGuard[int]]", false},
        {"A = B\nB = A\nA", false},
        {"'TypeGuard['", false},
    });
}

// Inside a parsed string annotation the rules ask with a resolver for the
// parsed text; names there still resolve to the module's bindings and their
// string values are read from the module's text.
TEST(Predicates, ResolverForParsedText) {
    // The string bound to Loose lies well past the length of the short parsed text, so a position
    // in the module's text cannot be used to index the parsed one.
    const auto module = load(std::string(kImports) + "pad = 0\nLoose = 'Any'\nObj = 'object'\n'Loose | None'\n");
    const Probe probe = find_probe(*module);
    const auto parsed = parse_string_annotation(module->text, *probe.expr);
    ASSERT_TRUE(parsed.has_value());
    // Pairs the module's bindings with the parsed text, from which the strings of the parsed
    // expression itself would be read.
    const Resolver inner{module->model, *parsed->text};
    EXPECT_TRUE(union_contains_broad(inner, *parsed->expr, probe.scope));
    // The same question asked from outside, where the predicate has to parse the string itself,
    // must get the same answer.
    EXPECT_TRUE(union_contains_broad(module->resolver(), *probe.expr, probe.scope));
    // The cast relies on the annotation being a single | expression; its left side is the name
    // Loose.
    const auto* left = parsed->expr->as<pyparser::BinOp>()->left;
    EXPECT_TRUE(is_any(inner, *left, probe.scope));
    // Loose holds 'Any', so a no here shows that the string's value was compared and not merely
    // that an alias was found.
    EXPECT_FALSE(is_object(inner, *left, probe.scope));
}

// A model built without its text cannot read module strings from inside a
// parsed annotation; it must then answer "no", never read outside a text.
TEST(Predicates, ModelWithoutTextStaysWithinTheParsedText) {
    const auto module = load(std::string(kImports) + "pad = 0\nLoose = 'Any'\n'Loose'\n");
    // Built from the same syntax tree as the module's own model, which is why the probe and its
    // scope can be used with it below.
    const SemanticModel model = build_semantic_model(module->parsed.body);
    const Probe probe = find_probe(*module);
    const auto parsed = parse_string_annotation(module->text, *probe.expr);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(is_any(Resolver{model, *parsed->text}, *parsed->expr, probe.scope));
    // With the module's text in the resolver the same model answers yes, so the no above comes
    // from the text and not from the bindings.
    EXPECT_TRUE(is_any(Resolver{model, module->text}, *probe.expr, probe.scope));
}

}  // namespace
}  // namespace tarnwick::testing
