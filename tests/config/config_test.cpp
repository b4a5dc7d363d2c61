/*
 * Checks how settings are found, read and validated, from the search for a configuration file to
 * the text and order of the errors. Most tests write small TOML files into a temporary directory,
 * load them and compare the settings or the error message. Relative searches depend on the working
 * directory, which is state of the whole process, so the directory helper saves it on construction
 * and restores it on destruction. Tables of cases stand for the rules, and many cases hold two
 * mistakes at once to pin down which one is reported.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/config.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path dir;
    // Taken before the constructor's body runs, so an object must be created before its test
    // changes the working directory.
    fs::path old_cwd = fs::current_path();
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tw-config-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        dir = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // Leave the directory before deleting it, so that later tests do not start in a working
        // directory that is gone.
        fs::current_path(old_cwd);
        std::error_code ec;
        // The overload with an error code reports failures there; an exception leaving a
        // destructor would end the process.
        fs::remove_all(dir, ec);
    }
    // Creates a file along with its missing parent directories. A name ending in "/" creates a
    // directory instead, and the content is then ignored.
    void add(const std::string& relative, const std::string& content) const {
        fs::path p = dir / relative;
        if (relative.ends_with('/')) {
            fs::create_directories(p);
            return;
        }
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
};

// Comparisons against this list include the order of its entries.
const std::vector<std::string> DEFAULTS = {".git", ".venv", "venv", "__pycache__", "build", "dist"};

TEST(Defaults, AreAllRulesAndTheSixExclusions) {
    // The root is stored as given: it need not exist and is not made absolute.
    Settings s = default_settings("some/root");
    EXPECT_EQ(s.select, std::vector<std::string>{"TWK"});
    EXPECT_TRUE(s.ignore.empty());
    EXPECT_EQ(s.exclude, DEFAULTS);
    EXPECT_TRUE(s.per_file_ignores.empty());
    EXPECT_EQ(s.root, "some/root");
}

// The search runs from a working directory "work" inside the temp dir; a
// configuration above it must never be found from a relative start.
TEST(Search, FindsTheNearestFileLexically) {
    const std::string TABLE = "[tool.tarnwick]\nselect = [\"TWK001\"]\n";
    // The expected roots show that the walk only strips components from the path as written. From
    // "src/pkg" it goes through "src" to the empty path, so a file in the working directory gives
    // the root "", while a start of "." gives ".". If no file is found, the root is the start
    // itself. A file without the tool's table still ends the search, and the defaults then apply
    // with that file's directory as root.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string start;     // relative to work/, or absolute when starting with "/" (then below the temp dir)
        std::string root;      // expected root ("<tmp>" stands for the temp dir)
        bool configured;       // whether the found file's table applied
    } cases[] = {
        {"nothing anywhere", {}, "src/pkg", "src/pkg", false},
        {"never above the working directory", {{"pyproject.toml", TABLE}}, "src/pkg", "src/pkg", false},
        {"found in the working directory", {{"work/pyproject.toml", TABLE}}, "src/pkg", "", true},
        {"found in between", {{"work/src/pyproject.toml", TABLE}}, "src/pkg", "src", true},
        {"start itself", {{"work/src/pkg/pyproject.toml", TABLE}}, "src/pkg", "src/pkg", true},
        {"dot start", {{"work/pyproject.toml", TABLE}}, ".", ".", true},
        {"empty start", {{"work/pyproject.toml", TABLE}}, "", "", true},
        {"trailing separator", {{"work/src/pyproject.toml", TABLE}}, "src/", "src", true},
        {"a directory of that name does not count",
         {{"work/src/pkg/pyproject.toml/", ""}, {"work/src/pyproject.toml", TABLE}},
         "src/pkg",
         "src",
         true},
        {"the first file found ends the search",
         {{"work/src/pyproject.toml", "[project]\nname = \"x\"\n"}, {"work/pyproject.toml", TABLE}},
         "src/pkg",
         "src",
         false},
        {"a start naming a file uses its directory", {{"work/src/pyproject.toml", TABLE}, {"work/src/a.py", ""}},
         "src/a.py", "src", true},
        {"absolute start walks up to the root", {{"pyproject.toml", TABLE}}, "/work/src/pkg", "<tmp>", true},
    };
    for (const Case& c : cases) {
        // A new directory for each case; the destructor restores the old working directory before
        // the next case saves it.
        TempDir t;
        // Added first so that the start directory exists even in cases that list no files.
        t.add("work/src/pkg/", "");
        for (const auto& [path, content] : c.files) t.add(path, content);
        // Relative starts resolve against this directory, and it is the upper bound of their
        // search. The absolute start is not bound by it and finds the file one level above.
        fs::current_path(t.dir / "work");
        // The strings are joined because the "/" operator of paths would drop the temporary
        // directory when its right side is absolute.
        fs::path start = c.start.starts_with('/') ? fs::path(t.dir.string() + c.start) : fs::path(c.start);
        auto settings = load_settings(std::nullopt, start);
        ASSERT_TRUE(settings) << c.name << ": " << settings.error().message;
        std::string root = c.root == "<tmp>" ? t.dir.string() : c.root;
        EXPECT_EQ(settings->root.string(), root) << c.name;
        // The table selects TWK001 and the defaults select TWK, so this value tells whether the
        // found file's table was applied.
        EXPECT_EQ(settings->select, c.configured ? std::vector<std::string>{"TWK001"} : std::vector<std::string>{"TWK"})
            << c.name;
    }
}

// Holds the outcome of one load: either settings and an empty error, or no settings and a message.
struct Loaded {
    std::optional<Settings> settings;
    std::string error;  // message, with the file's path written as {path}
};

// Loads the text as the only configuration file of a fresh directory. The start is absolute and
// holds the file itself, so the search ends at once and the working directory plays no part. The
// result is copied out because the directory is deleted on return.
Loaded load_text(const std::string& text) {
    TempDir t;
    t.add("pyproject.toml", text);
    fs::path path = t.dir / "pyproject.toml";
    auto result = load_settings(std::nullopt, t.dir);
    if (result) return {*result, ""};
    std::string message = result.error().message;
    // The directory name is random, so its path is replaced to let the cases compare fixed
    // strings. Only the first occurrence is replaced, and messages without a path stay as they
    // are.
    if (auto at = message.find(path.string()); at != std::string::npos)
        message.replace(at, path.string().size(), "{path}");
    return {std::nullopt, message};
}

// The error names the file and, for a syntax error, the line and column,
// so a caller can point at it without reading the message.
TEST(Load, ErrorsCarryTheirLocation) {
    TempDir t;
    t.add("pyproject.toml", "[tool.tarnwick]\nselect = [\"TWK\"\nx = 1\n");
    const std::string path = (t.dir / "pyproject.toml").string();
    auto syntax = load_settings(std::nullopt, t.dir);
    ASSERT_FALSE(syntax);
    // Has to be checked first, since the lines below dereference the optional location.
    ASSERT_TRUE(syntax.error().location);
    EXPECT_EQ(syntax.error().location->path, path);
    EXPECT_EQ(syntax.error().location->line, 3u);
    // The column depends on the TOML library, so it is not fixed here; the message and the
    // structured location only have to agree.
    EXPECT_NE(syntax.error().message.find("(line 3, column " + std::to_string(syntax.error().location->column) + ")"),
              std::string::npos)
        << syntax.error().message;

    auto missing = load_settings(t.dir / "absent.toml", t.dir);
    ASSERT_FALSE(missing);
    // A file that cannot be read has no position inside it, so line and column are both 0.
    EXPECT_EQ(missing.error().location, (ErrorLocation{(t.dir / "absent.toml").string(), 0, 0}));

    // Selectors may come from elsewhere than a file, so this error carries no location at all.
    auto selector = validate_selectors({"TWK"}, {"nope"}, {});
    ASSERT_FALSE(selector);
    EXPECT_EQ(selector.error(), (Error{"invalid rule selector: `nope`", std::nullopt}));
}

TEST(Load, ReportsEveryStructureError) {
    // Unknown keys are reported before wrong values: with "select = 1" and "zz = 2" the error
    // names "zz". Of several unknown keys the alphabetically first is named, "alpha" before
    // "zeta". Wrong values follow a fixed order instead, neither alphabetical nor that of the
    // file: "ignore" comes before "exclude", and "exclude" before "per-file-ignores".
    struct Case {
        const char* toml;
        // An entry ending in ": " is only a prefix, for the case whose remaining text comes from
        // the TOML library.
        const char* error;
    } cases[] = {
        {"[tool]\ntarnwick = 1\n", "failed to parse config file {path}: tool.tarnwick must be a table"},
        {"[tool.tarnwick]\nzeta = 1\nalpha = 2\n", "unknown configuration key: `tool.tarnwick.alpha`"},
        {"[tool.tarnwick]\nselect = 1\nzz = 2\n", "unknown configuration key: `tool.tarnwick.zz`"},
        {"[tool.tarnwick]\nper_file_ignores = {}\n", "unknown configuration key: `tool.tarnwick.per_file_ignores`"},
        {"[tool.tarnwick]\nSelect = []\n", "unknown configuration key: `tool.tarnwick.Select`"},
        {"[tool.tarnwick]\n\"a b\" = []\n", "unknown configuration key: `tool.tarnwick.a b`"},
        {"[tool.tarnwick]\nselect = \"TWK001\"\n",
         "failed to parse config file {path}: tool.tarnwick.select must be an array of strings"},
        {"[tool.tarnwick]\nselect = [\"TWK001\", 1]\n",
         "failed to parse config file {path}: tool.tarnwick.select must be an array of strings"},
        {"[tool.tarnwick]\nselect = [[\"TWK001\"]]\n",
         "failed to parse config file {path}: tool.tarnwick.select must be an array of strings"},
        {"[tool.tarnwick]\nexclude = 3\nignore = [true]\n",
         "failed to parse config file {path}: tool.tarnwick.ignore must be an array of strings"},
        {"[tool.tarnwick]\nexclude = {}\n",
         "failed to parse config file {path}: tool.tarnwick.exclude must be an array of strings"},
        {"[tool.tarnwick]\nper-file-ignores = [\"a\"]\nexclude = [1]\n",
         "failed to parse config file {path}: tool.tarnwick.exclude must be an array of strings"},
        {"[tool.tarnwick]\nper-file-ignores = 1\n",
         "failed to parse config file {path}: tool.tarnwick.per-file-ignores must be a table"},
        {"[tool.tarnwick.per-file-ignores]\n\"a.py\" = \"TWK001\"\n",
         "failed to parse config file {path}: tool.tarnwick.per-file-ignores entry must be an array of strings"},
        {"[tool.tarnwick.per-file-ignores]\n\"a.py\" = [\"TWK001\"]\n\"b.py\" = [2]\n",
         "failed to parse config file {path}: tool.tarnwick.per-file-ignores entry must be an array of strings"},
        {"[tool.tarnwick]\nbaseline = [\"base.json\"]\n",
         "failed to parse config file {path}: tool.tarnwick.baseline must be a non-empty string"},
        {"[tool.tarnwick]\nbaseline = \"\"\n",
         "failed to parse config file {path}: tool.tarnwick.baseline must be a non-empty string"},
        {"[tool.tarnwick]\nselect = [\n", "failed to parse config file {path}: "},
        {"x = \"\xFF\"\n", "failed to read config file {path}: stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.toml);
        // Ends the test at the first text that loads, since there is then no error to compare.
        ASSERT_FALSE(l.settings) << c.toml;
        if (std::string_view(c.error).ends_with(": "))
            EXPECT_TRUE(l.error.starts_with(c.error)) << l.error;
        else
            EXPECT_EQ(l.error, c.error) << c.toml;
    }
}

TEST(Load, ReportsRuleOptionAndStubFileErrors) {
    // A table named after a rule code gets a hint with the rule's name, whatever the case of the
    // code's letters; TWK000 belongs to no rule and gets none. Rule names are matched exactly, so
    // "Broad-Object-Parameter" is simply unknown. Within a rule's table an unknown option is again
    // reported before a value of the wrong type, and options accept only TOML booleans, not
    // numbers or strings.
    struct Case {
        const char* toml;
        const char* error;
    } cases[] = {
        {"[tool.tarnwick.TWK001]\nallow-variadic = true\n",
         "unknown configuration key: `tool.tarnwick.TWK001` (rule options are set under the rule's name, not its "
         "code: `[tool.tarnwick.broad-object-parameter]`)"},
        {"[tool.tarnwick.twk004]\n",
         "unknown configuration key: `tool.tarnwick.twk004` (rule options are set under the rule's name, not its "
         "code: `[tool.tarnwick.unsafe-cast]`)"},
        {"[tool.tarnwick.TWK000]\n", "unknown configuration key: `tool.tarnwick.TWK000`"},
        {"[tool.tarnwick.Broad-Object-Parameter]\n",
         "unknown configuration key: `tool.tarnwick.Broad-Object-Parameter`"},
        {"[tool.tarnwick.broad-object-parameter]\nallow-foo = true\n",
         "unknown configuration key: `tool.tarnwick.broad-object-parameter.allow-foo`"},
        // An option of another rule is unknown here; keys before values.
        {"[tool.tarnwick.unsafe-cast]\nallow-overloads = true\n",
         "unknown configuration key: `tool.tarnwick.unsafe-cast.allow-overloads`"},
        {"[tool.tarnwick.broad-object-parameter]\nallow-variadic = 1\nzz = true\n",
         "unknown configuration key: `tool.tarnwick.broad-object-parameter.zz`"},
        {"[tool.tarnwick.broad-object-parameter]\nallow_variadic = true\n",
         "unknown configuration key: `tool.tarnwick.broad-object-parameter.allow_variadic`"},
        {"[tool.tarnwick.broad-object-parameter]\nallow-variadic = \"yes\"\n",
         "failed to parse config file {path}: tool.tarnwick.broad-object-parameter.allow-variadic must be a boolean"},
        {"[tool.tarnwick.known-value-widening]\nignore-empty-containers = false\nignore-stub-ellipsis = [true]\n",
         "failed to parse config file {path}: tool.tarnwick.known-value-widening.ignore-stub-ellipsis must be a "
         "boolean"},
        {"[tool.tarnwick]\nbroad-object-parameter = true\n",
         "failed to parse config file {path}: tool.tarnwick.broad-object-parameter must be a table"},
        // The top-level keys and values come first.
        {"[tool.tarnwick]\nzz = 1\n[tool.tarnwick.broad-object-parameter]\nallow-foo = 1\n",
         "unknown configuration key: `tool.tarnwick.zz`"},
        {"[tool.tarnwick]\nselect = 1\n[tool.tarnwick.broad-object-parameter]\nallow-foo = 1\n",
         "failed to parse config file {path}: tool.tarnwick.select must be an array of strings"},
        {"[tool.tarnwick]\nstub-files = \"skip\"\n",
         "failed to parse config file {path}: tool.tarnwick.stub-files must be \"check\" or \"skip-contract-rules\""},
        {"[tool.tarnwick]\nstub-files = true\n",
         "failed to parse config file {path}: tool.tarnwick.stub-files must be \"check\" or \"skip-contract-rules\""},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.toml);
        ASSERT_FALSE(l.settings) << c.toml;
        // Compared in full, because these messages are the loader's own and not the library's.
        EXPECT_EQ(l.error, c.error) << c.toml;
    }
}

TEST(Load, ReadsRuleOptionsAndStubFiles) {
    using O = RuleOption;
    struct Case {
        const char* toml;
        // Lists just the options expected to be on. An option written as false, such as
        // "allow-variadic" in the fourth case, is therefore left out, as are options not
        // mentioned.
        std::vector<RuleOption> on;
        StubFiles stub_files;
    } cases[] = {
        {"[tool.tarnwick]\n", {}, StubFiles::Check},
        {"[tool.tarnwick]\nstub-files = \"check\"\n[tool.tarnwick.unsafe-cast]\n", {}, StubFiles::Check},
        {"[tool.tarnwick]\nstub-files = \"skip-contract-rules\"\n", {}, StubFiles::SkipContractRules},
        {"[tool.tarnwick.broad-object-parameter]\nallow-overloads = true\nallow-variadic = false\n"
         "[tool.tarnwick.unsafe-dictionary-contract]\nallow-object-values = true\n",
         {O::TWK001_allow_overloads, O::TWK002_allow_object_values},
         StubFiles::Check},
        {"tool.tarnwick.unsafe-deserialization-boundary.allow-untyped-wrappers = true\n"
         "[tool.tarnwick.known-value-widening]\nignore-stub-ellipsis = true\nignore-empty-containers = true\n",
         {O::TWK003_ignore_stub_ellipsis, O::TWK003_ignore_empty_containers, O::TWK007_allow_untyped_wrappers},
         StubFiles::Check},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.toml);
        ASSERT_TRUE(l.settings) << c.toml << ": " << l.error;
        // Starts with all options off, and the whole sets are compared below, so an option
        // switched on by mistake fails the case too.
        RuleOptions expected;
        for (RuleOption option : c.on) expected.set(option, true);
        EXPECT_EQ(l.settings->file_check.rule_options, expected) << c.toml;
        EXPECT_EQ(l.settings->file_check.stub_files, c.stub_files) << c.toml;
    }
    // Every option is off without configuration.
    EXPECT_EQ(default_settings(".").file_check.rule_options.values.count(), 0u);
}

TEST(Load, SyntaxErrorsCarryTheReadersPosition) {
    // The comma between the two strings is missing on the third line. Lines are counted from the
    // start of the file, not from the tool's table.
    Loaded l = load_text("a = 1\n[tool.tarnwick]\nselect = [\"x\" \"y\"]\n");
    ASSERT_FALSE(l.settings);
    EXPECT_TRUE(l.error.starts_with("failed to parse config file {path}: ")) << l.error;
    EXPECT_NE(l.error.find("line 3"), std::string::npos) << l.error;
}

std::string repeat(std::string_view text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The TOML library recurses once per level of nesting; documents nested
// deeper than 1000 levels are refused before it sees them.
TEST(Load, RefusesDocumentsNestedTooDeeply) {
    // The kind of construct, "key" or "table header", follows this prefix, then the limit text and
    // the position.
    const std::string prefix = "failed to parse config file {path}: Error while parsing ";
    const std::string limit = ": exceeded maximum nesting depth of 1000";
    // Ten keys in 19 characters. A table's braces add no level, but an array adds one. With "x" as
    // level 1, 99 inline tables reach 991, so the tenth key of the 100th is number 1001 and is
    // refused. With an array around each table, 90 pairs reach 991, the next array makes 992, and
    // the ninth key after it is one too many.
    const std::string key_10 = "a" + repeat(".a", 9);
    // The error position is the dot that leads to the first key beyond the limit. In plain dotted
    // keys the dot after key n is in column 2n, so the 1001st key gives column 2000. Below
    // "[tool.tarnwick]" four levels are used up, which leaves 996 keys and gives column 1992. In a
    // header each key costs two levels, so 500 keys fit, and the opening bracket moves the dot
    // after the 500th to column 1001.
    struct Case {
        const char* name;
        std::string toml;
        std::string error;  // empty: loads
    } cases[] = {
        {"1000 dotted keys", "a" + repeat(".a", 999) + " = 1\n", ""},
        {"1001 dotted keys", "a" + repeat(".a", 1000) + " = 1\n", prefix + "key" + limit + " (line 1, column 2000)"},
        // The header's two keys count four levels.
        {"100000 dotted keys", "[tool.tarnwick]\n" + repeat("a.", 99999) + "a = 1\n",
         prefix + "key" + limit + " (line 2, column 1992)"},
        {"a header counts two levels per key", "[a" + repeat(".a", 499) + "]\n", ""},
        {"a header of 501 keys", "[a" + repeat(".a", 500) + "]\n",
         prefix + "table header" + limit + " (line 1, column 1001)"},
        {"an array-of-tables header", "[[" + repeat("a.", 100000) + "a]]\n",
         prefix + "table header" + limit + " (line 1, column 1002)"},
        {"keys below a header add up", "[a" + repeat(".a", 399) + "]\nb" + repeat(".b", 199) + " = 1\n", ""},
        {"keys below a header, one too many", "[a" + repeat(".a", 399) + "]\n" + repeat("b.", 200) + "b = 1\n",
         prefix + "key" + limit + " (line 2, column 400)"},
        {"inline tables with dotted keys", "x = " + repeat("{" + key_10 + " = ", 100) + "1" + repeat("}", 100) + "\n",
         prefix + "key" + limit + " (line 1, column 2300)"},
        {"arrays of inline tables", "x = " + repeat("[{" + key_10 + " = ", 100) + "1" + repeat("}]", 100) + "\n",
         prefix + "key" + limit + " (line 1, column 2182)"},
        // Within the bound the library's own limit of 256 nested values applies.
        {"nested arrays", "x = " + repeat("[", 300) + repeat("]", 300) + "\n",
         "failed to parse config file {path}: Error while parsing value: exceeded maximum nested value depth of 256"},
        // Dots and brackets inside strings and comments are no keys; line
        // breaks inside multi-line strings still count.
        {"strings and comments",
         "\"" + repeat("a.", 2000) + "\" = 1\n'" + repeat(".", 2000) + "' = \"" + repeat("[.", 2000) + "\"\n# " +
             repeat("a.", 2000) + "\n[x]\ny = '''\n" + repeat("{a.", 2000) + "\n'''\nz = \"\"\"\\\"\"\"\"\n" +
             repeat("a.", 2000) + "a = 1\n",
         prefix + "key" + limit + " (line 9, column 1996)"},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.toml);
        if (c.error.empty()) {
            EXPECT_TRUE(l.settings) << c.name << ": " << l.error;
        } else {
            ASSERT_FALSE(l.settings) << c.name;
            // Compares the beginning only, and prints at most 300 characters, as the documents
            // themselves are very long.
            EXPECT_TRUE(l.error.starts_with(c.error)) << c.name << "\n  gave: " << l.error.substr(0, 300);
        }
    }
}

TEST(Load, ReadsTheTable) {
    // A missing "tool" or one that is no table leaves the defaults in place. A list that is given
    // replaces its default: an empty "select" stays empty, and "exclude" does not add to the
    // built-in six. Strings are stored whole, so " TWK001 , x" remains one entry, unlike on the
    // command line. A leading byte order mark is accepted.
    struct Case {
        const char* toml;
        std::vector<std::string> select, ignore, exclude;
        // In byte order of the patterns, not in the order of the file: "B.py" comes before "a.py"
        // because capitals sort first.
        std::vector<std::pair<std::string, std::vector<std::string>>> per_file;
    } cases[] = {
        {"[project]\nname = \"x\"\n", {"TWK"}, {}, DEFAULTS, {}},
        {"tool = 1\n", {"TWK"}, {}, DEFAULTS, {}},
        {"[tool.other]\nx = 1\n", {"TWK"}, {}, DEFAULTS, {}},
        {"[tool.tarnwick]\n", {"TWK"}, {}, DEFAULTS, {}},
        {"[tool.tarnwick]\nselect = []\nexclude = []\n", {}, {}, {}, {}},
        {"[tool.tarnwick]\nexclude = [\"tests\"]\nignore = [\" TWK001 , x\"]\n", {"TWK"}, {" TWK001 , x"}, {"tests"}, {}},
        {"tool.tarnwick.select = [\"TWK002\", \"TWK003\"]\n", {"TWK002", "TWK003"}, {}, DEFAULTS, {}},
        {"\xEF\xBB\xBF[tool.tarnwick]\nselect = [\"TWK004\"]\n", {"TWK004"}, {}, DEFAULTS, {}},
        {"[tool.tarnwick.per-file-ignores]\n\"tests/*\" = [\"TWK001\"]\n\"a.py\" = []\n\"B.py\" = [\"x\", \"y\"]\n",
         {"TWK"},
         {},
         DEFAULTS,
         {{"B.py", {"x", "y"}}, {"a.py", {}}, {"tests/*", {"TWK001"}}}},
        {"[tool.tarnwick]\nper-file-ignores = {}\n", {"TWK"}, {}, DEFAULTS, {}},
    };
    for (const Case& c : cases) {
        Loaded l = load_text(c.toml);
        ASSERT_TRUE(l.settings) << c.toml << ": " << l.error;
        EXPECT_EQ(l.settings->select, c.select) << c.toml;
        EXPECT_EQ(l.settings->ignore, c.ignore) << c.toml;
        EXPECT_EQ(l.settings->exclude, c.exclude) << c.toml;
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(l.settings->per_file_ignores.size(), c.per_file.size()) << c.toml;
        for (size_t i = 0; i < c.per_file.size(); ++i) {
            EXPECT_EQ(l.settings->per_file_ignores[i].pattern, c.per_file[i].first);
            EXPECT_EQ(l.settings->per_file_ignores[i].selectors, c.per_file[i].second);
        }
    }
}

TEST(ExplicitConfig, IsReadWhateverItsNameAndSetsTheRoot) {
    TempDir t;
    t.add("conf/custom.toml", "[tool.tarnwick]\nselect = [\"TWK005\"]\n");
    t.add("pyproject.toml", "[tool.tarnwick]\nselect = [\"TWK001\"]\n");
    // The paths below are relative, so the load depends on this directory.
    fs::current_path(t.dir);
    // The start directory has a configuration of its own selecting TWK001; the explicit file must
    // win over it.
    auto s = load_settings(fs::path("conf/custom.toml"), ".");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->select, std::vector<std::string>{"TWK005"});
    EXPECT_EQ(s->root, "conf");
    s = load_settings(fs::path("pyproject.toml"), "conf");
    ASSERT_TRUE(s);
    // The root is the parent of the path as written, so a bare file name gives the empty path, not
    // ".". The start "conf" has no influence.
    EXPECT_EQ(s->root, "");

    // Messages repeat the path as it was given, including a trailing slash. An explicit file that
    // cannot be read is an error and does not fall back to the search or the defaults.
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {
        {"missing.toml", "failed to read config file missing.toml: No such file or directory"},
        {"conf", "failed to read config file conf: Is a directory"},
        {"conf/", "failed to read config file conf/: Is a directory"},
    };
    for (const Case& c : cases) {
        auto r = load_settings(fs::path(c.path), ".");
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().message, c.error);
    }
}

TEST(ConfiguredBaseline, IsRelativeToTheConfigurationsDirectory) {
    TempDir t;
    t.add("conf/custom.toml", "[tool.tarnwick]\nbaseline = \"base/tw.json\"\n");
    t.add("pyproject.toml", "[tool.tarnwick]\nbaseline = \"tw.json\"\n");
    t.add("abs/pyproject.toml", "[tool.tarnwick]\nbaseline = \"/elsewhere/tw.json\"\n");
    // This file sets no baseline but still ends the search, so the one configured in the directory
    // above is not inherited.
    t.add("none/pyproject.toml", "[tool.tarnwick]\n");
    fs::current_path(t.dir);
    struct Case {
        // Without a value here the file is searched for from the start directory. A relative
        // baseline is joined to the directory of the configuration file, "conf" and "base/tw.json"
        // giving "conf/base/tw.json", while an absolute one is kept. The test creates no baseline
        // files, so loading must not need them.
        std::optional<fs::path> config;
        fs::path start;
        std::optional<fs::path> baseline;
    } cases[] = {
        {fs::path("conf/custom.toml"), ".", fs::path("conf/base/tw.json")},
        {std::nullopt, ".", fs::path("tw.json")},
        {fs::path("pyproject.toml"), "conf", fs::path("tw.json")},
        {std::nullopt, "abs", fs::path("/elsewhere/tw.json")},
        {std::nullopt, "none", std::nullopt},
    };
    for (const Case& c : cases) {
        auto s = load_settings(c.config, c.start);
        ASSERT_TRUE(s) << c.start;
        EXPECT_EQ(s->baseline, c.baseline) << c.start;
    }
}

TEST(Selectors, FirstInvalidOneInSelectIgnorePerFileOrder) {
    // A valid selector may be the common prefix, a full code or a rule name. When several are
    // invalid, the first one in list order is reported, and "select" goes before "ignore": "TWK9"
    // is named although "nope" is wrong too. An empty string is invalid, even though the command
    // line parser passes it on.
    struct Case {
        std::vector<std::string> select, ignore;
        std::vector<PerFileIgnore> per_file;
        const char* error;  // empty: valid
    } cases[] = {
        {{"TWK", "TWK001", "broad-object-parameter"}, {}, {}, ""},
        {{"TWK9"}, {"nope"}, {}, "invalid rule selector: `TWK9`"},
        {{"TWK001"}, {"nope", "TWK9"}, {}, "invalid rule selector: `nope`"},
        {{}, {}, {{"*", {"TWK001"}}, {"x", {"TWK001", "bad one"}}}, "invalid rule selector: `bad one`"},
        {{"", "TWK001"}, {}, {}, "invalid rule selector: ``"},
    };
    for (const Case& c : cases) {
        auto r = validate_selectors(c.select, c.ignore, c.per_file);
        // Tests the first character, which is the terminator for an empty string. Valid cases end
        // here because a successful result has no error to read.
        if (!*c.error) {
            EXPECT_TRUE(r);
            continue;
        }
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().message, c.error);
    }
}

}  // namespace
}  // namespace tarnwick
