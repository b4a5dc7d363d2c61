// The rule options, one table per option: what it lets pass (written with
// import aliases, `import typing as t`, string annotations and
// `typing_extensions`), the nearby shapes it must still report, and, with
// the option off, the findings the rule has always given.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "check/file_check.h"

namespace tarnwick {
namespace {

// One Python source, checked with the option on and again with it off. A line with two findings is
// listed twice in lines_with_option, and an empty list means that the option lets everything in
// the source pass.
struct OptionCase {
    const char* name;
    const char* source;
    std::vector<uint32_t> lines_with_option;  // the lines reported, one finding each
    size_t findings_without;                 // with every option off
    // Stands last with a default so that a row can leave it out; only cases where the file's
    // extension matters set it.
    const char* path = "a.py";
};

// Enables a single rule, so findings of the other rules cannot blur the counts. Syntax errors are
// reported regardless of the enabled rules and would be counted too, so each source has to be
// valid Python.
FileDiagnostics check_with(const OptionCase& c, RuleCode rule, const FileCheckSettings& settings) {
    return check_file(c.source, c.path, {}, make_rule_set({rule}), pyparser::TextCheck::None, settings);
}

std::vector<uint32_t> lines_of(const FileDiagnostics& diagnostics) {
    std::vector<uint32_t> lines;
    for (const Diagnostic& d : diagnostics) lines.push_back(d.start_line);
    return lines;
}

// Looks up the rule that owns the option in RULE_OPTIONS, so a test names the option alone and
// cannot pair it with the wrong rule. Each case then runs twice: with only this option set the
// exact lines must agree, and with default settings the number of findings. The second run shows
// that the source really triggers the rule, without which an empty list would prove nothing.
void expect_option(RuleOption option, std::span<const OptionCase> cases) {
    RuleCode rule{};
    for (const RuleOptionInfo& row : RULE_OPTIONS)
        if (row.option == option) rule = row.rule;
    FileCheckSettings on;
    on.rule_options.set(option, true);
    for (const OptionCase& c : cases) {
        // The expectations below are shared by all cases, so the name is needed to tell which one
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(check_with(c, rule, on)), c.lines_with_option);
        EXPECT_EQ(check_with(c, rule, {}).size(), c.findings_without);
    }
}

TEST(RuleOptions, AllowDunderMethods) {
    const OptionCase cases[] = {
        {"protocol methods",
         "class Box:\n"
         "    def __contains__(self, item: object) -> bool: ...\n"
         "    def __lt__(self, other: 'object') -> bool: ...\n"
         "    def __setattr__(self, name: str, value: object | None) -> None: ...\n"
         "    def __exit__(self, *args: object) -> None: ...\n",
         {},
         4},
        {"the constructing and calling methods stay reported",
         "class Box:\n"
         "    def __init__(self, x: object) -> None: ...\n"
         "    def __new__(cls, x: object): ...\n"
         "    def __call__(self, x: object): ...\n"
         "    def __init_subclass__(cls, x: object): ...\n"
         "    def __class_getitem__(cls, x: object): ...\n",
         {2, 3, 4, 5, 6},
         5},
        {"only methods, and only dunder names",
         "def __lt__(a: object, b: object): ...\n"
         "class Box:\n"
         "    def __private(self, x: object): ...\n"
         "    def _lt_(self, x: object): ...\n"
         "    def ____(self, x: object): ...\n"
         "    def __enter__(self):\n"
         "        def inner(x: object): ...\n",
         {1, 1, 3, 4, 5, 7},
         6},
    };
    expect_option(RuleOption::TWK001_allow_dunder_methods, cases);
}

TEST(RuleOptions, AllowVariadic) {
    const OptionCase cases[] = {
        {"star parameters, also as unions",
         "import typing as t\n"
         "def f(*args: object, **kwargs: object): ...\n"
         "def g(*args: 'object | None', **kwargs: t.Union[int, object]): ...\n",
         {},
         4},
        {"the other parameters stay reported",
         "def f(a: object, /,\n"
         "      b: object,\n"
         "      *args: int,\n"
         "      c: object,\n"
         "      **kwargs: object): ...\n",
         {1, 2, 4},
         4},
    };
    expect_option(RuleOption::TWK001_allow_variadic, cases);
}

TEST(RuleOptions, AllowTypePredicates) {
    const OptionCase cases[] = {
        {"functions returning TypeGuard or TypeIs, however imported and written",
         "import typing as t\n"
         "from typing import TypeGuard\n"
         "from typing_extensions import TypeIs as Is\n"
         "import typing_extensions\n"
         "IntGuard = TypeGuard[int]\n"
         "def a(v: object) -> TypeGuard[int]: ...\n"
         "def b(v: object) -> 't.TypeIs[str]': ...\n"
         "def c(v: object, /) -> Is[bytes]: ...\n"
         "def d(v: object) -> typing_extensions.TypeGuard[int]: ...\n"
         "def e(v: object) -> IntGuard: ...\n",
         {},
         5},
        {"methods narrow the parameter after self or cls, static methods the first",
         "from typing import TypeIs\n"
         "class Check:\n"
         "    def a(self, v: object) -> TypeIs[int]: ...\n"
         "    @classmethod\n"
         "    def b(cls, v: object) -> TypeIs[int]: ...\n"
         "    @staticmethod\n"
         "    def c(v: object) -> TypeIs[int]: ...\n"
         "    def d(self: object, v: int) -> TypeIs[int]: ...\n",
         {8},
         4},
        {"other parameters, predicates returning bool and unresolved names stay reported",
         "from typing import TypeGuard\n"
         "def a(v: object,\n"
         "      default: object) -> TypeGuard[int]: ...\n"
         "def b(v: object) -> bool: ...\n"
         "def c(*, v: object) -> TypeGuard[int]: ...\n"
         "def d(*v: object) -> TypeGuard[int]: ...\n"
         "def e(v: object) -> TypeIs[int]: ...\n"
         "def f(TypeGuard, v: object) -> 'TypeGuard[int]': ...\n",
         {3, 4, 5, 6, 7, 8},
         7},
    };
    expect_option(RuleOption::TWK001_allow_type_predicates, cases);
}

TEST(RuleOptions, BroadObjectParameterAllowOverloads) {
    const OptionCase cases[] = {
        {"overload signatures, however imported",
         "import typing\n"
         "import typing as t\n"
         "from typing import overload\n"
         "from typing_extensions import overload as variant\n"
         "@overload\n"
         "def f(x: object) -> None: ...\n"
         "@typing.overload\n"
         "def g(x: object) -> None: ...\n"
         "@t.overload\n"
         "def h(x: 'object') -> None: ...\n"
         "@variant\n"
         "def i(x: object) -> None: ...\n",
         {},
         4},
        {"the implementation and other decorators stay reported",
         "from typing import overload, final\n"
         "@overload\n"
         "def f(x: int) -> None: ...\n"
         "def f(x: object) -> None: ...\n"
         "@final\n"
         "def g(x: object) -> None: ...\n"
         "def h(overload):\n"
         "    @overload\n"
         "    def inner(x: object) -> None: ...\n",
         {4, 6, 9},
         3},
    };
    expect_option(RuleOption::TWK001_allow_overloads, cases);
}

TEST(RuleOptions, AllowObjectValues) {
    const OptionCase cases[] = {
        {"object values, alone, in unions and in strings",
         "import typing as t\n"
         "from typing import Mapping, Union\n"
         "a: Mapping[str, object]\n"
         "b: dict[str, object | None]\n"
         "c: 't.Dict[str, Union[int, object]]'\n"
         "d: dict[str, dict[str, object]]\n"
         "E = dict[str, object]\n",
         {},
         5},
        {"Any values stay reported",
         "import typing as t\n"
         "from typing import Any, Mapping\n"
         "a: Mapping[str, Any]\n"
         "b: dict[str, Any | None]\n"
         "c: 'dict[str, t.Union[object, Any]]'\n"
         "d: dict[str, dict[str, Any]]\n"
         "e: list[dict[str, t.Any]]\n"
         "def f() -> dict[str, object] | Mapping[str, Any]: ...\n",
         {3, 4, 5, 6, 7, 8},
         7},
    };
    expect_option(RuleOption::TWK002_allow_object_values, cases);
}

TEST(RuleOptions, UnsafeDictionaryContractAllowOverloads) {
    const OptionCase cases[] = {
        {"overload signatures, however imported",
         "import typing as t\n"
         "from typing import Any\n"
         "from typing_extensions import overload\n"
         "@overload\n"
         "def f(x: dict[str, Any]) -> dict[str, Any]: ...\n"
         "@t.overload\n"
         "def f(x: int) -> 'dict[str, object]': ...\n",
         {},
         3},
        {"the implementation and annotations in the body stay reported",
         "from typing import Any, overload\n"
         "@overload\n"
         "def f(x: int) -> int: ...\n"
         "def f(x: dict[str, Any]) -> int:\n"
         "    y: dict[str, Any] = x\n"
         "    return 0\n",
         {4, 5},
         2},
    };
    expect_option(RuleOption::TWK002_allow_overloads, cases);
}

// Both conditions must hold: the path ends in `.pyi` and the value is the bare ellipsis. A tuple
// that contains one, `(...,)`, is a real value and stays reported.
TEST(RuleOptions, IgnoreStubEllipsis) {
    const OptionCase cases[] = {
        {"placeholders in a stub",
         "from typing import Any\n"
         "X: Any = ...\n"
         "Y: list[Any] = ...\n"
         "class C:\n"
         "    z: object = ...\n",
         {},
         3,
         "pkg/a.pyi"},
        {"known values in a stub stay reported", "from typing import Any\nX: Any = 0\nY: Any = (...,)\n", {2, 3}, 2,
         "a.pyi"},
        {"an ellipsis in a .py file stays reported", "from typing import Any\nX: Any = ...\n", {2}, 1},
    };
    expect_option(RuleOption::TWK003_ignore_stub_ellipsis, cases);
}

TEST(RuleOptions, IgnoreEmptyContainers) {
    const OptionCase cases[] = {
        {"empty displays",
         "import typing as t\n"
         "from typing import Any\n"
         "a: 'Any' = {}\n"
         "b: list[Any] = []\n"
         "c: t.Tuple[Any, ...] = ()\n"
         "d: dict[str, object] = {}\n",
         {},
         4},
        {"displays with elements, and names that hold empty ones, stay reported",
         "from typing import Any\n"
         "a: Any = [1]\n"
         "b: Any = {'k': 1}\n"
         "c: Any = (1,)\n"
         "d: Any = {1}\n"
         "e = []\n"
         "f: Any = e\n",
         {2, 3, 4, 5, 7},
         5},
    };
    expect_option(RuleOption::TWK003_ignore_empty_containers, cases);
}

TEST(RuleOptions, AllowUntypedWrappers) {
    const OptionCase cases[] = {
        {"wrappers without a return annotation or declared to return Any",
         "import json\n"
         "import typing as t\n"
         "from typing import Any as Anything\n"
         "def a(text):\n"
         "    return json.loads(text)\n"
         "async def b(text) -> Anything:\n"
         "    return json.loads(text)\n"
         "def c(text) -> 't.Any':\n"
         "    def helper() -> int: ...\n"
         "    return json.loads(text)\n"
         "class Loader:\n"
         "    def d(self, text):\n"
         "        return json.loads(text)\n",
         {},
         4},
        {"typed wrappers and casts stay reported",
         "import json\n"
         "from typing import Any, Optional, cast\n"
         "def a(text) -> dict[str, Any]:\n"
         "    return json.loads(text)\n"
         "def b(text) -> Optional[Any]:\n"
         "    return json.loads(text)\n"
         "def c(text):\n"
         "    return cast(dict, json.loads(text))\n"
         "def outer(text):\n"
         "    def inner() -> int:\n"
         "        return json.loads(text)\n"
         "    return 0\n",
         {4, 6, 8, 11},
         4},
    };
    expect_option(RuleOption::TWK007_allow_untyped_wrappers, cases);
}

// The contract rules go quiet in stubs; the rules about what code does, and
// every rule in a .py file, do not.
TEST(StubFiles, SkipContractRulesSkipsThemInStubsOnly) {
    // Triggers each of the rules TWK001 to TWK007 exactly once, so comparing the whole list of
    // codes reveals a doubled finding as well as a lost one.
    const std::string text =
        "from typing import Any, TypedDict, cast\n"
        "import json\n"
        "def f(x: object) -> dict[str, Any]: ...\n"  // TWK001, TWK002
        "X: Any = 1\n"                                // TWK003
        "class D(TypedDict):\n"
        "    v: Any\n"                                // TWK006
        "y = cast(int, 1)\n"                          // TWK004
        "z = 1  # type: ignore\n"                     // TWK005
        "def g(s):\n"
        "    return json.loads(s)\n";                 // TWK007
    const RuleSet every_rule = make_rule_set(resolve_enabled_rules({"TWK"}, {}));
    // Only the path and the stub setting vary between calls; the text and the rules stay the same,
    // so a difference in the result comes from those two.
    auto codes = [&](std::string_view path, StubFiles stub_files) {
        FileCheckSettings settings;
        settings.stub_files = stub_files;
        std::vector<std::string> out;
        for (const Diagnostic& d : check_file(text, path, {}, every_rule, pyparser::TextCheck::None, settings))
            out.emplace_back(as_str(d.code));
        return out;
    };
    // In the order of the text.
    const std::vector<std::string> all = {"TWK001", "TWK002", "TWK003", "TWK006", "TWK004", "TWK005", "TWK007"};
    // TWK001, TWK002, TWK003 and TWK006 are the rules that fall silent here.
    EXPECT_EQ(codes("a.pyi", StubFiles::SkipContractRules), (std::vector<std::string>{"TWK004", "TWK005", "TWK007"}));
    // Without a `.pyi` ending, standard input is checked like an ordinary source file.
    EXPECT_EQ(codes("<stdin>", StubFiles::SkipContractRules), all);
    EXPECT_EQ(codes("a.py", StubFiles::SkipContractRules), all);
    EXPECT_EQ(codes("a.pyi", StubFiles::Check), all);
}

}  // namespace
}  // namespace tarnwick
