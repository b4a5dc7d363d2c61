// Finding and reading the [tool.tarnwick] table.
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <toml++/toml.h>

#include "base/ascii_case.h"
#include "base/text_file.h"
#include "registry/registry.h"

namespace tarnwick {
namespace {

// Finds the pyproject.toml nearest to a start path, or takes a named one, and turns its
// [tool.tarnwick] table into settings laid over the defaults. Control runs from load_settings
// through find_config and load_file, which reads the text, bounds its nesting depth, parses it and
// hands the table to settings_from. The depth check has to come before the parse. The first
// problem met ends the load with one error, and members are visited in byte order so that the same
// file gives the same error. Selectors are checked separately, by validate_selectors.
bool names_regular_file(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Climbs by path text alone, so a relative start ends at the working directory: "a/b" tries a/b,
// a, then the bare "pyproject.toml". Each lexical_parent is shorter than its child, which ends the
// loop.
std::optional<std::filesystem::path> find_config(const std::filesystem::path& start) {
    std::optional<std::filesystem::path> dir = start;
    // A start that is itself a file is searched from the directory holding it.
    if (names_regular_file(start)) dir = lexical_parent(start);
    while (dir) {
        std::filesystem::path candidate = *dir / "pyproject.toml";
        if (names_regular_file(candidate)) return candidate;
        dir = lexical_parent(*dir);
    }
    return std::nullopt;
}

// "proj/pyproject.toml" gives "proj", "./pyproject.toml" gives ".", and a bare "pyproject.toml"
// gives an empty path. Callers must therefore treat empty and "." alike, as the baseline code in
// settings_from does.
std::filesystem::path root_of(const std::filesystem::path& config) {
    if (!config.has_relative_path()) return ".";
    return config.parent_path();
}

// One element that is not a string rejects the whole array. An empty array is valid and gives an
// empty list, not nothing.
std::optional<std::vector<std::string>> string_array(const toml::node& node) {
    const toml::array* array = node.as_array();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const toml::node& element : *array) {
        const auto* s = element.as_string();
        if (!s) return std::nullopt;
        out.push_back(s->get());
    }
    return out;
}

// The views and pointers refer into `table`, which must outlive the result.
std::vector<std::pair<std::string_view, const toml::node*>> sorted_members(const toml::table& table) {
    std::vector<std::pair<std::string_view, const toml::node*>> members;
    for (const auto& [key, value] : table) members.emplace_back(key.str(), &value);
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return members;
}

// Line and column stay 0 when the problem has no known position, as with a value of the wrong
// type.
std::unexpected<Error> parse_failure(const std::string& path, std::string_view description, uint32_t line = 0,
                                     uint32_t column = 0) {
    return failure("failed to parse config file " + path + ": " + std::string(description),
                   ErrorLocation{path, line, column});
}

// Compares exactly, case included, unlike rule_coded. The pointer refers into RULES, so it stays
// valid after the call.
const RuleInfo* rule_named(std::string_view key) {
    for (const RuleInfo& rule : RULES)
        if (rule.name == key) return &rule;
    return nullptr;
}

// Used just to word a better error message; a code is not accepted as the key of an options table.
const RuleInfo* rule_coded(std::string_view key) {
    for (const RuleInfo& rule : RULES)
        if (equals_ascii_case_insensitive(key, as_str(rule.code))) return &rule;
    return nullptr;
}

// The [tool.tarnwick.<rule name>] table of the file `path` into `options`:
// first every key must name an option of the rule, then every value must
// have the option's type, keys in byte order.
Result<void> read_rule_options(const RuleInfo& rule, const toml::node& node, const std::string& path,
                               RuleOptions& options) {
    const std::string table_name = "tool.tarnwick." + std::string(rule.name);
    const toml::table* table = node.as_table();
    if (!table) return parse_failure(path, table_name + " must be a table");
    const std::vector<RuleOptionInfo> rows = options_of(rule.code);
    auto row_named = [&](std::string_view key) -> const RuleOptionInfo* {
        for (const RuleOptionInfo& row : rows)
            if (row.name == key) return &row;
        return nullptr;
    };
    const auto members = sorted_members(*table);
    // A pass of its own, so an unknown key is reported even when an earlier key in byte order has
    // a value of the wrong type.
    for (const auto& [key, value] : members)
        if (!row_named(key))
            return failure("unknown configuration key: `" + table_name + "." + std::string(key) + "`",
                           ErrorLocation{path});
    for (const auto& [key, value] : members) {
        // The dereference relies on the loop above having returned for every key without a row.
        const RuleOptionInfo& row = *row_named(key);
        const std::string type_error =
            table_name + "." + std::string(key) + " must be a " + std::string(option_type_name(row.type));
        switch (row.type) {
            case OptionType::Bool:
                // Options are written as they are read, so a later failure leaves `options` partly
                // filled; settings_from then returns the error and drops its settings.
                if (const auto* flag = value->as_boolean()) options.set(row.option, flag->get());
                else return parse_failure(path, type_error);
                break;
        }
    }
    return {};
}

// `settings` comes in holding the defaults, and a key absent from the table leaves its default in
// place. Unknown keys are reported before any bad value.
Result<Settings> settings_from(const toml::table& document, const std::string& path, Settings settings) {
    auto parse_error = [&](std::string_view message) { return parse_failure(path, message); };
    // get_as gives null both for a missing `tool` and for one that is not a table, so either
    // counts as no configuration.
    const toml::table* tool = document.get_as<toml::table>("tool");
    if (!tool) return settings;
    const toml::node* table_node = tool->get("tarnwick");
    if (!table_node) return settings;
    const toml::table* table = table_node->as_table();
    if (!table) return parse_error("tool.tarnwick must be a table");

    auto members = sorted_members(*table);
    for (const auto& [key, value] : members) {
        if (key == "select" || key == "ignore" || key == "exclude" || key == "per-file-ignores" ||
            key == "stub-files" || key == "baseline" || rule_named(key))
            continue;
        std::string message = "unknown configuration key: `tool.tarnwick." + std::string(key) + "`";
        // A code would do as a selector, but an options table is named only
        // by the rule's name, which stays readable and stable. Only a table
        // under a code was meant as options; any other value keeps the plain
        // message.
        if (const RuleInfo* rule = rule_coded(key); rule && value->is_table())
            message += " (rule options are set under the rule's name, not its code: `[tool.tarnwick." +
                       std::string(rule->name) + "]`)";
        return failure(std::move(message), ErrorLocation{path});
    }

    struct ListKey {
        std::string_view key;
        std::vector<std::string>* target;
    };
    // A list in the file replaces the default instead of adding to it: exclude = ["gen"] drops all
    // of DEFAULT_EXCLUDES, and select = [] selects nothing.
    for (ListKey list : {ListKey{"select", &settings.select}, ListKey{"ignore", &settings.ignore},
                         ListKey{"exclude", &settings.exclude}}) {
        const toml::node* value = table->get(list.key);
        if (!value) continue;
        auto strings = string_array(*value);
        if (!strings) return parse_error("tool.tarnwick." + std::string(list.key) + " must be an array of strings");
        *list.target = std::move(*strings);
    }

    if (const toml::node* value = table->get("baseline")) {
        const auto* name = value->as_string();
        if (!name || name->get().empty()) return parse_error("tool.tarnwick.baseline must be a non-empty string");
        const std::filesystem::path file(name->get());
        // Beside a configuration found as "pyproject.toml" or "./pyproject.toml"
        // the name stays as written.
        const bool here = settings.root.empty() || settings.root == ".";
        // With the configuration at proj/pyproject.toml, a baseline of "b.json" becomes
        // proj/b.json. An absolute name is kept as it is.
        settings.baseline = here || file.is_absolute() ? file : settings.root / file;
    }

    if (const toml::node* value = table->get("per-file-ignores")) {
        const toml::table* entries = value->as_table();
        if (!entries) return parse_error("tool.tarnwick.per-file-ignores must be a table");
        // Entries are stored in byte order of their patterns, not in the order the file lists
        // them.
        for (const auto& [pattern, selectors] : sorted_members(*entries)) {
            auto strings = string_array(*selectors);
            if (!strings) return parse_error("tool.tarnwick.per-file-ignores entry must be an array of strings");
            settings.per_file_ignores.push_back(PerFileIgnore{std::string(pattern), std::move(*strings)});
        }
    }

    if (const toml::node* value = table->get("stub-files")) {
        // `text` is null for a value that is not a string, which then ends in the same error as an
        // unknown word.
        const auto* text = value->as_string();
        StubFiles& stub_files = settings.file_check.stub_files;
        if (text && text->get() == "check") stub_files = StubFiles::Check;
        else if (text && text->get() == "skip-contract-rules") stub_files = StubFiles::SkipContractRules;
        else return parse_error("tool.tarnwick.stub-files must be \"check\" or \"skip-contract-rules\"");
    }

    // Keys that name no rule are the fixed ones handled above, since the first loop has already
    // refused the rest.
    for (const auto& [key, value] : members) {
        const RuleInfo* rule = rule_named(key);
        if (!rule) continue;
        if (auto read = read_rule_options(*rule, *value, path, settings.file_check.rule_options); !read)
            return std::unexpected(std::move(read.error()));
    }
    return settings;
}

// toml++ builds and frees nested tables recursively, one native stack
// frame chain per level: a document tens of thousands of levels deep
// (a.a.a… = 1, [a.a.a…]) overflows the stack (about 30,000 levels in a
// release build, 13,000 with sanitizers). Real documents nest a few levels.
constexpr size_t kMaxTomlDepth = 1000;

// Both numbers count from 1.
struct TomlPosition {
    size_t line;
    size_t column;
};

// Shared by the depth check and the parser's errors, so both report a position in the same form.
std::string toml_error_text(std::string_view description, TomlPosition at) {
    return std::string(description) + " (line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
           ")";
}

// Skips the string starting at `i` (a quote); returns the index after it and
// counts the line breaks of multi-line strings. A single-line string ends
// at the line break at the latest.
size_t skip_toml_string(std::string_view doc, size_t i, size_t& line, size_t& line_start) {
    const char quote = doc[i];
    const bool basic = quote == '"';
    // An empty string "" is not taken for an opening triple quote, because the third character
    // must match too.
    const bool multi_line = doc.substr(i, 3) == std::string(3, quote);
    i += multi_line ? 3 : 1;
    while (i < doc.size()) {
        char c = doc[i];
        // Stepping over the escaped character keeps \" from ending the string. Literal strings, in
        // single quotes, have no escapes. A backslash as the last byte puts the index one past the
        // end, so callers must compare with < and not with equality.
        if (basic && c == '\\') {
            i += 2;
            continue;
        }
        if (c == '\n') {
            // Returns the index of the line break itself, so the caller counts it and goes back to
            // LineStart.
            if (!multi_line) return i;
            ++line;
            line_start = i + 1;
        } else if (c == quote && (!multi_line || doc.substr(i, 3) == std::string(3, quote))) {
            return i + (multi_line ? 3 : 1);
        }
        ++i;
    }
    return i;
}

// An upper bound of the depth of every node the document would build,
// checked without parsing it fully: a table header of n keys counts 2n (an
// array of tables adds one level per key at most), a dotted key one level
// per key, an array one level and an inline table its keys' levels.
// Returns the error description and position of the first node too deep.
std::optional<std::string> check_toml_depth(std::string_view doc) {
    // LineStart tells a header from a key, Header runs to its "]", AfterHeader ignores the rest of
    // that line, Key runs to "=", and Value follows brackets and commas.
    enum class Mode : uint8_t { LineStart, Header, AfterHeader, Key, Value };
    struct Frame {
        bool inline_table;
        size_t depth;  // of the array or inline table itself
    };
    // The brackets still open around the current position, innermost last. It is an explicit
    // stack, so deep input costs heap here and not native stack.
    std::vector<Frame> open;
    Mode mode = Mode::LineStart;
    size_t table_depth = 0;  // of the table named by the last header
    size_t key_base = 0;     // depth of the table the current key is in
    size_t keys = 0;         // keys of the current dotted key or header
    size_t value_depth = 0;  // depth of the value about to start
    size_t line = 1, line_start = 0;

    auto too_deep = [&](std::string_view what, size_t i) {
        // Columns count characters, not bytes: UTF-8 continuation bytes (0x80 to 0xBF) are passed
        // over.
        size_t column = 1;
        for (size_t k = line_start; k < i; ++k)
            if ((static_cast<unsigned char>(doc[k]) & 0xC0) != 0x80) ++column;
        return toml_error_text("Error while parsing " + std::string(what) + ": exceeded maximum nesting depth of " +
                                   std::to_string(kMaxTomlDepth),
                               {line, column});
    };
    // `keys` starts at 1 because a key without dots is still one level; each dot adds another.
    auto start_key = [&](size_t base) {
        mode = Mode::Key;
        key_base = base;
        keys = 1;
    };

    for (size_t i = 0; i < doc.size();) {
        const char c = doc[i];
        if (c == '\n') {
            ++line;
            line_start = i + 1;
            // A line break inside an open array continues the value, so the mode changes just when
            // no bracket is open.
            if (open.empty()) mode = Mode::LineStart;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') {
            // Stops at the line break and not after it, so that the branch above still counts the
            // line.
            size_t end = doc.find('\n', i);
            i = end == std::string_view::npos ? doc.size() : end;
            continue;
        }
        switch (mode) {
        case Mode::LineStart:
            if (c == '[') {
                mode = Mode::Header;
                keys = 1;
                i += doc.substr(i, 2) == "[[" ? 2 : 1;
                continue;
            }
            start_key(table_depth);
            continue;  // the same character starts the key
        case Mode::Header:
            // [a.b.c] has three keys and so counts 6. The dot that brings the count to 501 keys
            // fails, as 2 * 501 is over 1000.
            if (c == '.' && 2 * ++keys > kMaxTomlDepth) return too_deep("table header", i);
            if (c == ']') {
                // For "[[a]]" the first "]" already ends the header, and AfterHeader passes over
                // the second.
                table_depth = 2 * keys;
                mode = Mode::AfterHeader;
            }
            break;
        case Mode::AfterHeader: break;
        case Mode::Key:
            // `keys` grows only on a dot, since && skips the increment otherwise. Under [a.b],
            // whose depth counts 4, the key c.d reaches 6.
            if (c == '.' && key_base + ++keys > kMaxTomlDepth) return too_deep("key", i);
            if (c == '=') {
                value_depth = key_base + keys;
                // Catches a key without dots, which the check above does not see: under a header
                // of 500 keys, a plain `x` is at 1001.
                if (value_depth > kMaxTomlDepth) return too_deep("key", i);
                mode = Mode::Value;
            } else if (c == '}' && !open.empty()) {  // an empty inline table or a trailing comma
                open.pop_back();
                // With the inline table closed, what follows belongs to the container around it,
                // so its commas and closing brackets are read as in any value.
                mode = Mode::Value;
            }
            break;
        case Mode::Value:
            if (c == '[' || c == '{') {
                // The frame keeps the container's own depth, so it can be restored after nested
                // values. In x = [[1]] the outer array is at 1, the inner at 2 and the number at
                // 3.
                open.push_back({c == '{', value_depth});
                if (value_depth + 1 > kMaxTomlDepth) return too_deep("value", i);
                if (c == '{') start_key(value_depth);
                else value_depth += 1;
            } else if (c == ',' && !open.empty()) {
                // After a comma an inline table expects a key and an array another element. The
                // depth is taken from the frame because a nested array before the comma may have
                // raised value_depth.
                if (open.back().inline_table) start_key(open.back().depth);
                else value_depth = open.back().depth + 1;
            } else if ((c == ']' || c == '}') && !open.empty()) {
                // The kind of bracket is not compared with the frame; a mismatch is left for the
                // parser to reject.
                open.pop_back();
            }
            break;
        }
        // Strings are skipped whole, so dots, brackets and "#" inside them do not count: "a.b".c
        // is two keys, not three.
        if (c == '"' || c == '\'') i = skip_toml_string(doc, i, line, line_start);
        else ++i;
    }
    return std::nullopt;
}

Result<Settings> load_file(const std::filesystem::path& config) {
    std::string path = config.string();
    auto text = read_utf8_file(config);
    if (!text)
        return failure("failed to read config file " + path + ": " + text.error().message, ErrorLocation{path});
    std::string_view document = *text;
    // Left in place, the byte order mark would be taken by check_toml_depth for the start of a
    // key, and a header on the first line would go uncounted.
    if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
    // Must run before toml::parse: a stack overflow there would end the process and reach neither
    // of the handlers below.
    if (auto too_deep = check_toml_depth(document)) return parse_failure(path, *too_deep);
    try {
        toml::table table = toml::parse(document, path);
        Settings settings = default_settings(root_of(config));
        // Records the path as found or given; settings that come from the defaults alone leave
        // `file` empty.
        settings.file = config;
        return settings_from(table, path, std::move(settings));
    } catch (const toml::parse_error& e) {
        // This handler stands before the std::exception one because toml::parse_error derives from
        // that class, and the general handler would lose the position.
        const auto& at = e.source().begin;
        return parse_failure(path, toml_error_text(e.description(), {at.line, at.column}), at.line, at.column);
    } catch (const std::exception& e) {
        return parse_failure(path, e.what());
    }
}

}  // namespace

// Works on the text without touching the disk, so links and ".." are not resolved: the parent of
// "a/.." is "a".
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.empty() || text == "." || text == "/") return std::nullopt;
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) return std::filesystem::path();
    // Cutting "/a" at its slash would leave an empty path, which stands for the working directory,
    // so the root is returned instead.
    if (slash == 0) return std::filesystem::path("/");
    // Separators may be repeated: "a//b" is cut to "a/", and the loop below trims that to "a".
    text.resize(slash);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
}

Settings default_settings(std::filesystem::path root) {
    Settings s;
    // The default selector goes through the same parsing as one written by a user.
    s.select = {"TWK"};
    for (auto e : DEFAULT_EXCLUDES) s.exclude.emplace_back(e);
    s.root = std::move(root);
    return s;
}

// An explicit `config` is used without any search, and a failure to load it is returned, with no
// fallback to the defaults. When no file is found, `start_directory` becomes the root as given.
Result<Settings> load_settings(const std::optional<std::filesystem::path>& config,
                              const std::filesystem::path& start_directory) {
    if (config) return load_file(*config);
    if (auto found = find_config(start_directory)) return load_file(*found);
    return default_settings(start_directory);
}

// Stops at the first selector that does not parse, so the order of the loops decides which one is
// reported. Empty lists pass.
Result<void> validate_selectors(const std::vector<std::string>& select, const std::vector<std::string>& ignore,
                                const std::vector<PerFileIgnore>& per_file_ignores) {
    auto check = [](const std::string& selector) -> Result<void> {
        if (!parse_selector(selector)) return failure("invalid rule selector: `" + selector + "`");
        return {};
    };
    for (const auto& s : select)
        if (auto r = check(s); !r) return r;
    for (const auto& s : ignore)
        if (auto r = check(s); !r) return r;
    for (const auto& entry : per_file_ignores)
        for (const auto& s : entry.selectors)
            if (auto r = check(s); !r) return r;
    return {};
}

}  // namespace tarnwick
