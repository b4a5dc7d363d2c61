/*
 * Turns the program's arguments into one outcome (check options, a text to print, a usage error or
 * a server start) and acts on it. `run_command_line` copies argv and calls `parse_command_line`,
 * which lets the first word pick a subcommand parser; the parsers print nothing and return help
 * and errors as values. One option table feeds the `check` parser, its help text and
 * `describe_command_line`, from which the completion scripts are made. Parsing stops at the first
 * help flag or error, and checks between options wait until the words are read. Printing and exit
 * statuses stay in `run_command_line`.
 */
#include "cli.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "server/server.h"
#include "completions.h"
#include "rule_docs/rule_docs.h"
#include "pyparser/utf8.h"
#include "base/utf8_text.h"
#include "output/output.h"

namespace tarnwick {

namespace {
constexpr std::string_view kName = "tarnwick";
constexpr std::string_view kVersion = TARNWICK_VERSION;  // from the VERSION file, through CMake
constexpr std::string_view kAbout = "A fast, standalone linter for opinionated Python type-escape checks.";
constexpr std::string_view kCheckAbout = "Check Python files for type-escape patterns";
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";
constexpr std::string_view kTopUsage = "Usage: tarnwick <COMMAND>";
constexpr std::string_view kCheckUsage = "Usage: tarnwick check [OPTIONS] [PATHS]...";
constexpr std::string_view kServerAbout = "Run a language server over standard input and output";
constexpr std::string_view kServerUsage = "Usage: tarnwick server [OPTIONS]";
constexpr std::string_view kPathsHelp =
    "Paths to check. Defaults to the current directory. Use `-` to read from stdin";

// Says how an option's value is read: `Path` values may be any bytes, the other kinds with a value
// must be UTF-8, and `Flag` takes no value. `describe_option` also derives from it which options
// repeat and which words a completion offers.
enum class OptionKind : uint8_t { Path, List, SelectorList, Text, Format, Flag };

// One row of the table of `check` options. A row alone is not enough for a new option: the value
// must also be stored by a branch on its name, in `apply_option` for options with a value or in
// the flag choice of `parse_check`, because neither reports a name it does not know.
struct OptionSpec {
    std::string_view name;        // without the leading "--"
    std::string_view value_name;  // empty for the flag
    OptionKind kind;
    std::string_view help;
    // Options added after the first release stay out of `check --help`,
    // which keeps its original text; the man page and the completions
    // list every option.
    bool in_help = true;
};

// In the order of the `CheckOptions` fields, which is also the help order.
constexpr OptionSpec kOptions[] = {
    {"config", "CONFIG", OptionKind::Path, "Path to the configuration file"},
    {"select", "SELECT", OptionKind::SelectorList, "Comma-separated rule codes to select (replaces config)"},
    {"ignore", "IGNORE", OptionKind::SelectorList, "Comma-separated rule codes to ignore (replaces config)"},
    {"exclude", "EXCLUDE", OptionKind::List, "Exclude glob pattern (extends configured exclusions)"},
    {"output-format", "OUTPUT_FORMAT", OptionKind::Format, "Output format: concise or json"},
    {"baseline", "BASELINE", OptionKind::Path, "Suppress diagnostics recorded in this baseline file"},
    {"write-baseline", "PATH", OptionKind::Path,
     "Write the current diagnostics to a baseline file and exit successfully"},
    {"stdin-filename", "STDIN_FILENAME", OptionKind::Text, "Filename to use when reading from stdin"},
    {"exit-zero", "", OptionKind::Flag, "Exit with code 0 even if violations are found"},
    {"output-file", "OUTPUT_FILE", OptionKind::Path,
     "Write the output to this file instead of stdout (replaced atomically)", false},
    {"statistics", "", OptionKind::Flag,
     "Show the number of findings per rule instead of the diagnostics (concise and full formats only)", false},
    {"add-noqa", "", OptionKind::Flag,
     "Add noqa comments to the files that silence the findings instead of reporting them", false},
    {"update-baseline", "", OptionKind::Flag,
     "Write every current finding to the baseline the configuration names and exit successfully", false},
};

// "a, b, c" from the `name` of each row of a table.
std::string names_of(const auto& rows) {
    std::string out;
    for (const auto& row : rows) {
        // An empty `out` marks the first row, so separators go between names only and a table
        // without rows gives an empty string.
        if (!out.empty()) out += ", ";
        out += row.name;
    }
    return out;
}

// An option's help as shown, with the default and the possible values.
std::string option_help(const OptionSpec& spec) {
    std::string out(spec.help);
    // The default shown is the first row of the format table, so that row has to be the format
    // `CheckOptions` starts with for the help to be true.
    if (spec.kind == OptionKind::Format)
        out += " [default: " + std::string(output_formats().front().name) + "] [possible values: " +
               names_of(output_formats()) + "]";
    return out;
}

// Two-column help rows, the second column aligned.
std::string help_rows(const std::vector<std::pair<std::string, std::string_view>>& rows) {
    // Two passes are needed, as the padding depends on the widest left cell. With `-h, --help`
    // (10) and `-V, --version` (13) the width is 13 and the first row gets 13 - 10 + 2 = 5 spaces,
    // so both texts start at column 17, counted from 0. Sizes are in bytes, which suits the ASCII
    // labels used here.
    size_t width = 0;
    for (const auto& [left, right] : rows) width = std::max(width, left.size());
    std::string out;
    for (const auto& [left, right] : rows) {
        out += "  ";
        out += left;
        out.append(width - left.size() + 2, ' ');
        out += right;
        out += '\n';
    }
    return out;
}

std::string top_help() {
    std::string out(kAbout);
    out += "\n\n";
    out += kTopUsage;
    out += "\n\nCommands:\n";
    out += help_rows({{"check", kCheckAbout}, {"help", kHelpAbout}});
    out += "\nOptions:\n";
    out += help_rows({{"-h, --help", "Print help"}, {"-V, --version", "Print version"}});
    return out;
}

// Gives `--config <CONFIG>` for an option with a value and `--exit-zero` for a flag, whose empty
// value name drops the brackets. Help rows and error messages share it, so an option is spelled
// the same in both.
std::string option_label(const OptionSpec& spec) {
    std::string label = "--";
    label += spec.name;
    if (!spec.value_name.empty()) {
        label += " <";
        label += spec.value_name;
        label += '>';
    }
    return label;
}

std::string check_help() {
    std::string out(kCheckAbout);
    out += "\n\n";
    out += kCheckUsage;
    out += "\n\nArguments:\n";
    out += help_rows({{"[PATHS]...", kPathsHelp}});
    out += "\nOptions:\n";
    // The rows hold views into these strings, so the list is filled completely before the first
    // view is taken; growing it later could move the strings and leave the views dangling.
    std::vector<std::string> helps;
    for (const OptionSpec& spec : kOptions) helps.push_back(option_help(spec));
    std::vector<std::pair<std::string, std::string_view>> rows;
    // The index ties `helps[i]` to its option, since options kept out of the help still take a
    // place in `helps`. The four spaces stand where `-h, ` would be, which lines up the long
    // names.
    for (size_t i = 0; i < std::size(kOptions); ++i)
        if (kOptions[i].in_help) rows.emplace_back("    " + option_label(kOptions[i]), helps[i]);
    rows.emplace_back("-h, --help", "Print help");
    out += help_rows(rows);
    return out;
}

// Arguments may hold any bytes; messages show invalid ones as U+FFFD, and
// control characters as the concise format escapes them, so a quoted
// argument cannot break the message's lines or drive the terminal.
std::string printable(std::string_view text) {
    // `visible` gets valid UTF-8 on both paths: valid text goes straight in, and other bytes are
    // first rewritten by `append_valid_utf8`.
    if (pyparser::is_valid_utf8(text)) return visible(text);
    std::string valid;
    append_valid_utf8(valid, text);
    return visible(valid);
}

// Wraps a message in the common layout: the message, the usage line of the command concerned and
// the hint at `--help`. The message is copied in as it is, so callers pass user text through
// `quote_arg` or `printable` first.
CliUsageError usage_error(std::string_view message, std::string_view usage) {
    std::string text = "error: ";
    text += message;
    text += "\n\n";
    text += usage;
    text += "\n\nFor more information, try '--help'.\n";
    return CliUsageError{std::move(text)};
}

std::string quote_arg(std::string_view text) { return "'" + printable(text) + "'"; }

// Keeps empty pieces: `A,,B` gives `A`, an empty string and `B`, and an empty value gives one
// empty string. Without a comma `find` returns npos, for which `substr` takes the whole rest, and
// the loop ends there.
std::vector<std::string> split_at_commas(std::string_view value) {
    std::vector<std::string> pieces;
    for (;;) {
        size_t comma = value.find(',');
        pieces.emplace_back(value.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        value.remove_prefix(comma + 1);
    }
}

// Applies one option occurrence; a usage error message on failure.
std::optional<std::string> apply_option(CheckOptions& out, const OptionSpec& spec, std::string_view value,
                                        bool& format_seen) {
    const std::string label = "'" + option_label(spec) + "'";
    // File names are byte strings on this platform, so `Path` values pass unchecked; the rest must
    // be valid before it is split, compared or stored.
    if (spec.kind != OptionKind::Path && !pyparser::is_valid_utf8(value))
        return "invalid UTF-8 was detected in one or more arguments";
    // For fields that are optionals: a value already there means the option came twice, which is
    // an error even when both values are equal. The first value is left in place.
    auto set_once = [&](auto& field, auto new_value) -> std::optional<std::string> {
        if (field) return "the argument " + label + " cannot be used multiple times";
        field = std::move(new_value);
        return std::nullopt;
    };
    // Repeats add up instead of failing: `--select A --select B,C` leaves three pieces. The list
    // is created on first use, so a field without one tells that the option was not given at all.
    auto append = [&](std::optional<std::vector<std::string>>& field) {
        if (!field) field.emplace();
        for (std::string& piece : split_at_commas(value)) field->push_back(std::move(piece));
    };
    const std::string_view name = spec.name;
    if (name == "config") return set_once(out.config, std::filesystem::path(std::string(value)));
    if (name == "baseline") return set_once(out.baseline, std::filesystem::path(std::string(value)));
    if (name == "write-baseline") return set_once(out.write_baseline, std::filesystem::path(std::string(value)));
    if (name == "output-file") return set_once(out.output_file, std::filesystem::path(std::string(value)));
    if (name == "stdin-filename") return set_once(out.stdin_filename, std::string(value));
    // The list options cannot fail here, so they run on past the remaining tests to the final
    // return.
    if (name == "select") append(out.select);
    if (name == "ignore") append(out.ignore);
    if (name == "exclude") append(out.exclude);
    if (name == "output-format") {
        // `output_format` has a usable value even when the option is absent, so it cannot show
        // whether the option was already given; the caller's `format_seen` does.
        if (format_seen) return "the argument " + label + " cannot be used multiple times";
        format_seen = true;
        // A null result means an unknown format name and leads to the error below, which lists the
        // accepted ones.
        if (const OutputFormatInfo* format = find_output_format(value)) {
            out.output_format = format->format;
            return std::nullopt;
        }
        return "invalid value " + quote_arg(value) + " for " + label + "\n  [possible values: " +
               names_of(output_formats()) + "]";
    }
    return std::nullopt;
}

// `--add-noqa` and `--update-baseline` write something else than a
// report: what would also be written, or read from standard input, makes
// no sense beside them.
std::optional<std::string> conflicting_writes(const CheckOptions& out) {
    // `option` is a bare name and gets its quotes here, whereas `other` comes ready for the
    // sentence, because it may be more than a quoted option.
    auto conflict = [](std::string_view option, std::string_view other) {
        return "the argument '" + std::string(option) + "' cannot be used with " + std::string(other);
    };
    // The first conflict found is reported, in a fixed order that does not depend on the order of
    // the arguments. Given both options and nothing else, the `--add-noqa` pass finds no conflict
    // and the `--update-baseline` pass reports the pair.
    for (std::string_view option : {"--add-noqa", "--update-baseline"}) {
        if (option == "--add-noqa" ? !out.add_noqa : !out.update_baseline) continue;
        if (out.write_baseline) return conflict(option, "'--write-baseline <PATH>'");
        // `--update-baseline` is refused only beside the two other writes, so this function lets
        // `--statistics`, `--output-file` and standard input through with it; the tests below
        // apply to `--add-noqa` alone.
        if (option == "--update-baseline") {
            if (out.add_noqa) return conflict(option, "'--add-noqa'");
            continue;
        }
        if (out.statistics) return conflict(option, "'--statistics'");
        if (out.output_file) return conflict(option, "'--output-file <OUTPUT_FILE>'");
        // Compares the path as it was typed, so `./-` still names a file called `-`.
        for (const auto& path : out.paths)
            if (path.native() == "-") return conflict(option, "standard input ('-'): it rewrites files");
    }
    return std::nullopt;
}

// Names must match in full; an abbreviation such as `--conf` finds nothing and becomes an
// unexpected argument. The pointer refers to the static table, so it stays valid.
const OptionSpec* find_option(std::string_view name) {
    for (const OptionSpec& spec : kOptions)
        if (spec.name == name) return &spec;
    return nullptr;
}

// Reads the words from index `first` on, left to right, and returns at the first help flag or
// error. So `check --help --bogus` shows the help and `check --bogus --help` the error. Rules
// between options are tested after the loop, where the order of the words no longer matters.
CliOutcome parse_check(const std::vector<std::string>& args, size_t first) {
    CheckOptions out;
    bool format_seen = false;
    bool positional_only = false;
    for (size_t i = first; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Tested before anything else, so that after `--` even `--help` is a path. A lone `-` is a
        // path too, and so is an empty word, which does not start with a dash.
        if (positional_only || arg == "-" || !arg.starts_with('-')) {
            out.paths.emplace_back(std::string(arg));
            continue;
        }
        // Just the first `--` ends the options; a second one is taken as a path by the test above.
        if (arg == "--") {
            positional_only = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") return CliText{check_help()};
        // `-h` is the only short option, so other words with a single dash end here, with no
        // attempt to read them as grouped letters.
        if (!arg.starts_with("--")) return usage_error("unexpected argument " + quote_arg(arg) + " found", kCheckUsage);

        std::string_view body = arg.substr(2);
        // Splits at the first `=`, so `--exclude=a=b` has the value `a=b`. Without a `=`, npos
        // makes the name the whole body.
        size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        const OptionSpec* spec = find_option(name);
        if (spec == nullptr)
            return usage_error("unexpected argument " + quote_arg("--" + std::string(name)) + " found", kCheckUsage);

        std::string_view value;
        // Flags do not go through `apply_option`. The mere presence of `=` is an error for them,
        // so `--exit-zero=` is refused just as `--exit-zero=1` is.
        if (spec->kind == OptionKind::Flag) {
            if (eq != std::string_view::npos)
                return usage_error("unexpected value " + quote_arg(body.substr(eq + 1)) + " for '--" +
                                       std::string(name) + "' found; no more were expected",
                                   kCheckUsage);
            // The last branch stands for `--exit-zero`, so a new flag in the table needs its own
            // test here or it would set that field.
            bool* flag = name == "statistics"        ? &out.statistics
                         : name == "add-noqa"        ? &out.add_noqa
                         : name == "update-baseline" ? &out.update_baseline
                                                     : &out.exit_zero;
            // `--exit-zero` may be repeated without complaint; the other flags may not.
            if (*flag && flag != &out.exit_zero)
                return usage_error("the argument '--" + std::string(name) + "' cannot be used multiple times",
                                   kCheckUsage);
            *flag = true;
            continue;
        }
        // The joined form accepts an empty value and one that begins with a dash, such as
        // `--exclude=-x`.
        if (eq != std::string_view::npos) {
            value = body.substr(eq + 1);
        } else {
            // A following option-like word is not taken as the value; the
            // joined form passes such values.
            bool has_next = i + 1 < args.size();
            // `has_next` tells a missing word from an empty one: both give an empty view, but an
            // empty argument is accepted as a value.
            std::string_view next = has_next ? std::string_view(args[i + 1]) : std::string_view();
            // A lone `-` still counts as a value, though longer words with a dash do not.
            if (!has_next || (next.starts_with('-') && next != "-")) {
                std::string message =
                    "a value is required for '" + option_label(*spec) + "' but none was supplied";
                // The tip needs a refused word to quote; for `--select -x` it suggests
                // `--select=-x`.
                if (has_next)
                    message += "\n  tip: to pass " + quote_arg(next) + " as a value, use '--" + std::string(name) +
                               "=" + printable(next) + "'";
                return usage_error(message, kCheckUsage);
            }
            value = next;
            // Steps over the word just used as the value, which would otherwise be read again as a
            // path.
            ++i;
        }
        if (auto error = apply_option(out, *spec, value, format_seen)) return usage_error(*error, kCheckUsage);
    }
    // Statistics are a text for people; the other formats are documents
    // that their readers expect whole.
    if (out.statistics && !output_format_info(out.output_format).for_people)
        return usage_error("the argument '--statistics' cannot be used with '--output-format " +
                               std::string(output_format_info(out.output_format).name) + "'",
                           kCheckUsage);
    if (auto conflict = conflicting_writes(out)) return usage_error(*conflict, kCheckUsage);
    return out;
}

std::string server_help() {
    std::string out(kServerAbout);
    out += "\n\n";
    out += kServerUsage;
    out += "\n\nOptions:\n";
    out += help_rows({{"    --stdio", "Talk over standard input and output (the default)"},
                      {"-h, --help", "Print help"}});
    return out;
}

// Takes no values or paths. `--stdio` names the default and changes nothing, so it may be given,
// repeated or left out.
CliOutcome parse_server(const std::vector<std::string>& args, size_t first) {
    for (size_t i = first; i < args.size(); ++i) {
        if (args[i] == "-h" || args[i] == "--help") return CliText{server_help()};
        if (args[i] != "--stdio")
            return usage_error("unexpected argument " + quote_arg(args[i]) + " found", kServerUsage);
    }
    return ServerArgs{};
}

// ------------------------------------------------ rule and completions
// Commands beyond `check`. The top-level help keeps listing only `check`
// and `help`; these are documented in the man page and the README.
constexpr std::string_view kRuleAbout = "Show the documentation of a rule";
constexpr std::string_view kRuleUsage = "Usage: tarnwick rule <RULE|--all>";
constexpr std::string_view kRuleArgHelp = "Rule code or name, such as TWK004 or unsafe-cast";
constexpr std::string_view kRuleAllHelp = "Show the documentation of every rule";
constexpr std::string_view kCompletionsAbout = "Print a shell completion script";
constexpr std::string_view kCompletionsUsage = "Usage: tarnwick completions <SHELL>";
constexpr std::string_view kShellHelp = "Shell to complete for";
constexpr std::string_view kHelpUsage = "Usage: tarnwick help [COMMAND]";

// Cuts after the first space: `Usage: tarnwick server [OPTIONS]` becomes `tarnwick server
// [OPTIONS]`. The result is a view into the argument, so that text has to outlive the description
// it goes into, as the constants here do.
std::string_view without_usage_prefix(std::string_view usage) { return usage.substr(usage.find(' ') + 1); }

std::string shell_help() { return std::string(kShellHelp) + " [possible values: " + names_of(SHELLS) + "]"; }

// Builds the help of `rule` and `completions`. `options` comes by value because the `--help` row
// is appended to it, so a caller may pass an empty list and still get an options section.
std::string subcommand_help(std::string_view about, std::string_view usage,
                            const std::vector<std::pair<std::string, std::string_view>>& arguments,
                            std::vector<std::pair<std::string, std::string_view>> options) {
    std::string out(about);
    out += "\n\n";
    out += usage;
    out += "\n\nArguments:\n";
    out += help_rows(arguments);
    out += "\nOptions:\n";
    options.emplace_back("-h, --help", "Print help");
    out += help_rows(options);
    return out;
}

std::string rule_help() {
    return subcommand_help(kRuleAbout, kRuleUsage, {{"[RULE]", kRuleArgHelp}}, {{"    --all", kRuleAllHelp}});
}

// The argument row holds only a view of the string that `shell_help` returns. That temporary lives
// until the whole call has finished, by which time its text has been copied into the result.
std::string completions_help() {
    return subcommand_help(kCompletionsAbout, kCompletionsUsage, {{"<SHELL>", shell_help()}}, {});
}

// The words of a command with at most one value and, for `rule`, the
// `--all` flag. `done` holds the help text or a usage error when the
// command ends at parsing.
struct OneValueArgs {
    std::optional<std::string> value;
    bool all = false;
    // When this is set, the callers return it as it is and ignore the other two fields, which may
    // be only partly filled.
    std::optional<CliOutcome> done;
};

// Collects the words for `rule` and `completions`. `help` is a function and not a text, so the
// help is built only when asked for. A missing value is not an error here, because `rule --all` is
// complete without one; the callers test for it.
OneValueArgs parse_one_value(const std::vector<std::string>& args, size_t first, bool accepts_all,
                             std::string_view usage, std::string (*help)()) {
    OneValueArgs out;
    for (size_t i = first; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out.done = CliText{help()};
            return out;
        }
        if (accepts_all && arg == "--all") {
            if (out.all) out.done = usage_error("the argument '--all' cannot be used multiple times", usage);
            out.all = true;
        } else if (arg.starts_with('-') || out.value) {
            // Reached by an unknown option and by a second value alike. For `completions` that
            // includes `--all`, as `accepts_all` is false there.
            out.done = usage_error("unexpected argument " + quote_arg(arg) + " found", usage);
        } else {
            out.value = std::string(arg);
        }
        // One exit for what the branches above set, so the first wrong word is the one reported.
        if (out.done) return out;
    }
    return out;
}

CliOutcome parse_rule(const std::vector<std::string>& args, size_t first) {
    OneValueArgs parsed = parse_one_value(args, first, true, kRuleUsage, rule_help);
    if (parsed.done) return *parsed.done;
    if (parsed.all) {
        // Tested after the words are read, so it refuses `--all TWK004` and `TWK004 --all` alike.
        if (parsed.value) return usage_error("the argument '--all' cannot be used with '[RULE]'", kRuleUsage);
        std::string out;
        for (RuleCode code : documented_codes()) {
            if (!out.empty()) out += '\n';
            out += rule_documentation(code);
        }
        return CliText{std::move(out)};
    }
    if (!parsed.value)
        return usage_error("the following required arguments were not provided:\n  <RULE|--all>", kRuleUsage);
    // Codes and names as selectors take them, but one rule only.
    auto codes = pyparser::is_valid_utf8(*parsed.value) ? parse_selector(*parsed.value) : std::nullopt;
    // No match and several matches are refused alike: a selector for a whole group, such as `TWK`,
    // names no single page.
    if (!codes || codes->size() != 1)
        return usage_error("unknown rule " + quote_arg(*parsed.value) + "\n  tip: 'tarnwick rule --all' shows every rule",
                           kRuleUsage);
    return CliText{std::string(rule_documentation(codes->front()))};
}

CliOutcome parse_completions(const std::vector<std::string>& args, size_t first) {
    OneValueArgs parsed = parse_one_value(args, first, false, kCompletionsUsage, completions_help);
    if (parsed.done) return *parsed.done;
    if (!parsed.value)
        return usage_error("the following required arguments were not provided:\n  <SHELL>", kCompletionsUsage);
    // The match is exact, so `Bash` is refused. The command line is described only once a shell
    // has matched.
    for (const ShellName& shell : SHELLS)
        if (*parsed.value == shell.name) return CliText{completion_script(shell.shell, describe_command_line())};
    return usage_error("invalid value " + quote_arg(*parsed.value) + " for '<SHELL>'\n  [possible values: " +
                           names_of(SHELLS) + "]",
                       kCompletionsUsage);
}

ArgumentInfo help_flag() {
    return ArgumentInfo{.long_name = "help", .short_name = 'h', .help = "Print help", .ends_command = true};
}

// An empty `long_name` is what marks an argument as positional, so it is left unset here.
ArgumentInfo positional(std::string_view value_name, ValueKind kind, std::string help,
                        std::vector<std::string> values = {}) {
    return ArgumentInfo{.value_name = value_name, .value_kind = kind, .help = std::move(help),
                        .values = std::move(values)};
}

// The words that name one rule: the codes, then the names.
std::vector<std::string> rule_words() {
    // Codes come from the documented rules and names from the registry table. The list is offered
    // for `rule`, `--select` and `--ignore`.
    std::vector<std::string> words;
    for (RuleCode code : documented_codes()) words.emplace_back(as_str(code));
    for (const RuleInfo& rule : RULES) words.emplace_back(rule.name);
    return words;
}

// Translates a table row into the form the generators read. The help is the text `check --help`
// shows, and options left out of that help are described here too.
ArgumentInfo describe_option(const OptionSpec& spec) {
    ArgumentInfo arg{.long_name = spec.name, .value_name = spec.value_name, .help = option_help(spec)};
    // The two list kinds are the repeatable ones, matching `apply_option`, where they add up while
    // the other kinds fail on a second use. `value_kind` stays `None` for a flag.
    switch (spec.kind) {
        case OptionKind::Path: arg.value_kind = ValueKind::Path; break;
        case OptionKind::Text: arg.value_kind = ValueKind::Text; break;
        case OptionKind::List: arg.value_kind = ValueKind::Text; arg.repeatable = true; break;
        case OptionKind::SelectorList:
            arg.value_kind = ValueKind::Text;
            arg.repeatable = true;
            arg.values = rule_words();
            // Puts the selector for all rules ahead of the single codes and names.
            arg.values.insert(arg.values.begin(), "TWK");
            break;
        case OptionKind::Format:
            arg.value_kind = ValueKind::Text;
            for (const OutputFormatInfo& format : output_formats()) arg.values.emplace_back(format.name);
            break;
        case OptionKind::Flag: break;
    }
    return arg;
}

// Takes at most one command name. With more words it complains about the second even when the
// first is unknown, since the count is tested before the name. A new command needs a line here as
// well as in `parse_command_line`.
CliOutcome parse_help_subcommand(const std::vector<std::string>& args, size_t first) {
    if (first == args.size()) return CliText{top_help()};
    if (first + 1 < args.size())
        return usage_error("unexpected argument " + quote_arg(args[first + 1]) + " found", kTopUsage);
    if (args[first] == "check") return CliText{check_help()};
    if (args[first] == "server") return CliText{server_help()};
    if (args[first] == "help") return CliText{top_help()};
    if (args[first] == "rule") return CliText{rule_help()};
    if (args[first] == "completions") return CliText{completions_help()};
    return usage_error("unrecognized subcommand " + quote_arg(args[first]), kTopUsage);
}

// Writes everything; false when the stream failed for another reason than
// a reader that went away.
bool write_all(std::FILE* stream, std::string_view text, int& error) {
    // Cleared first, so that a failure which sets no `errno` is reported as 0 and not as some
    // older error.
    errno = 0;
    // The flush is part of the test: the text may still sit in the stream's buffer, and an error
    // such as a full disk would otherwise come up only at exit, after the status was chosen.
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    error = ok ? 0 : errno;
    // A reader that closes the pipe early, as `head` does, counts as success, so printing help
    // into it still ends with status 0.
    return ok || error == EPIPE;
}
}  // namespace

// The first word decides: a top-level flag, a command whose parser gets the index after it, or an
// error. So `--version check` prints the version without looking at `check`. An empty list gives
// the help as a usage error, which means standard error and status 2.
CliOutcome parse_command_line(const std::vector<std::string>& args) {
    if (args.empty()) return CliUsageError{top_help()};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-h" || arg == "--help") return CliText{top_help()};
        if (arg == "-V" || arg == "--version") return CliText{std::string(kName) + " " + std::string(kVersion) + "\n"};
        if (arg == "check") return parse_check(args, i + 1);
        if (arg == "help") return parse_help_subcommand(args, i + 1);
        if (arg == "server") return parse_server(args, i + 1);
        if (arg == "rule") return parse_rule(args, i + 1);
        if (arg == "completions") return parse_completions(args, i + 1);
        if (arg.starts_with('-')) return usage_error("unexpected argument " + quote_arg(arg) + " found", kTopUsage);
        return usage_error("unrecognized subcommand " + quote_arg(arg), kTopUsage);
    }
    return usage_error("a subcommand is required", kTopUsage);
}

// The `check` options come from the table the parser uses, but the arguments of the other commands
// are written out by hand, so a change in their parsers has to be repeated here. The views point
// at constants and literals and so outlive the returned value.
CommandLineInfo describe_command_line() {
    CommandInfo check{"check", kCheckAbout, without_usage_prefix(kCheckUsage), {}};
    check.arguments.push_back(positional("PATHS", ValueKind::Path, std::string(kPathsHelp)));
    check.arguments.back().repeatable = true;
    for (const OptionSpec& spec : kOptions) check.arguments.push_back(describe_option(spec));
    check.arguments.push_back(help_flag());

    CommandInfo rule{"rule", kRuleAbout, without_usage_prefix(kRuleUsage), {}};
    rule.arguments = {positional("RULE", ValueKind::Text, std::string(kRuleArgHelp), rule_words()),
                      ArgumentInfo{.long_name = "all", .help = std::string(kRuleAllHelp)}, help_flag()};

    std::vector<std::string> shells;
    for (const ShellName& shell : SHELLS) shells.emplace_back(shell.name);
    CommandInfo completions{"completions", kCompletionsAbout, without_usage_prefix(kCompletionsUsage), {}};
    completions.arguments = {positional("SHELL", ValueKind::Text, shell_help(), std::move(shells)), help_flag()};

    CommandInfo server{"server", kServerAbout, without_usage_prefix(kServerUsage), {}};
    server.arguments = {ArgumentInfo{.long_name = "stdio", .help = "Talk over standard input and output (the default)"},
                        help_flag()};

    CommandLineInfo cli{
        .name = kName,
        .version = kVersion,
        .about = kAbout,
        .options = {help_flag(),
                    ArgumentInfo{.long_name = "version", .short_name = 'V', .help = "Print version", .ends_command = true}},
        .commands = {std::move(check), std::move(rule), std::move(completions), std::move(server)},
    };
    // `help` accepts any command's name, so the list is gathered from the finished commands, and
    // `help` itself, not yet among them, is added by hand.
    std::vector<std::string> command_names;
    for (const CommandInfo& command : cli.commands) command_names.emplace_back(command.name);
    command_names.emplace_back("help");
    CommandInfo help{"help", kHelpAbout, without_usage_prefix(kHelpUsage), {}};
    help.arguments = {positional("COMMAND", ValueKind::Text, "The command whose help to print", std::move(command_names))};
    cli.commands.push_back(std::move(help));
    return cli;
}

int run_command_line(int argc, char** argv) {
    // A closed pipe on standard output shows up as EPIPE on write instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Leaves out the program name and keeps the bytes as they came, including invalid UTF-8; the
    // parsers decide what they accept.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CliOutcome outcome = parse_command_line(args);
    if (auto* text = std::get_if<CliText>(&outcome)) {
        int error = 0;
        if (write_all(stdout, text->text, error)) return 0;
        // An `error` of 0 means the stream failed without giving a reason. It is shown as a
        // general I/O error, as the system's text for 0 would read like success.
        std::string line = "error: failed to write output: " + std::string(std::strerror(error ? error : EIO)) + "\n";
        (void)std::fputs(line.c_str(), stderr);
        return 2;
    }
    // The result of this write is ignored: there is no further stream to report on, and the status
    // is 2 either way.
    if (auto* usage = std::get_if<CliUsageError>(&outcome)) {
        int error = 0;
        (void)write_all(stderr, usage->text, error);
        return 2;
    }
    // Texts and usage errors have returned by now, so two outcomes are left, and after the test
    // for the server `std::get` finds the check options. The value either call returns becomes the
    // exit status.
    try {
        if (std::holds_alternative<ServerArgs>(outcome))
            return server::run_server(server::ServerOptions{kVersion});
        return run_check(std::get<CheckOptions>(outcome));
    } catch (const std::exception& e) {
        // The stages report failures as values; this only catches what the
        // standard library throws (such as running out of memory), whose
        // text may quote a path.
        std::string line = visible("error: internal error: " + std::string(e.what())) + "\n";
        (void)std::fputs(line.c_str(), stderr);
        return 2;
    }
}

}  // namespace tarnwick
