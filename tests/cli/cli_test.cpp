/*
 * Feeds argument lists, without the program name, to the command line parser and checks which of
 * its three outcomes comes back: options for a check, a usage error, or text to print. The tests
 * are mostly tables of arguments and expected results, run through one loop each. Parsing is
 * expected to keep values as typed, so whether a selector or path makes sense is not decided here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;
using Paths = std::vector<std::filesystem::path>;
using List = std::optional<std::vector<std::string>>;

// Returns the parsed options and records a failure for either other outcome. The failure does not
// end the test: default options come back, so a loop over cases goes on and may report further
// mismatches for the same arguments.
CheckOptions parse_ok(const Args& args) {
    CliOutcome outcome = parse_command_line(args);
    if (auto* error = std::get_if<CliUsageError>(&outcome)) ADD_FAILURE() << "usage error: " << error->text;
    if (std::get_if<CliText>(&outcome)) ADD_FAILURE() << "unexpected help text";
    auto* check = std::get_if<CheckOptions>(&outcome);
    return check ? *check : CheckOptions{};
}

TEST(Cli, CheckWithoutArgumentsHasDefaults) {
    CheckOptions args = parse_ok({"check"});
    EXPECT_TRUE(args.paths.empty());
    EXPECT_FALSE(args.config || args.select || args.ignore || args.exclude || args.baseline ||
                 args.write_baseline || args.stdin_filename);
    EXPECT_EQ(args.output_format, OutputFormat::Concise);
    EXPECT_FALSE(args.exit_zero);
}

struct ListCase {
    Args args;
    // An empty initializer leaves these lists without a value, meaning the option was not given.
    // That differs from an option given an empty value, which yields a list holding one empty
    // string.
    List select;
    List ignore;
    List exclude;
};

TEST(Cli, ListOptionsSplitAtEveryComma) {
    // Repeated options append to one list, so "TWK001,TWK002" followed by "TWK004" gives three
    // entries. Splitting ignores braces and drops nothing: ",a,,b," has four commas and gives five
    // entries, three of them empty. Blanks and letter case also stay as typed.
    const ListCase cases[] = {
        {{"check", "--select", "TWK001,TWK002", "--select=TWK004"}, std::vector<std::string>{"TWK001", "TWK002", "TWK004"}, {}, {}},
        {{"check", "--select", ""}, std::vector<std::string>{""}, {}, {}},
        {{"check", "--select="}, std::vector<std::string>{""}, {}, {}},
        {{"check", "--ignore", ",a,,b,"}, {}, std::vector<std::string>{"", "a", "", "b", ""}, {}},
        {{"check", "--exclude", "*.{py,pyi}"}, {}, {}, std::vector<std::string>{"*.{py", "pyi}"}},
        // "=" only separates the option name; later ones belong to the value.
        {{"check", "--exclude=a=b", "--exclude", "c"}, {}, {}, std::vector<std::string>{"a=b", "c"}},
        {{"check", "--select", " twk001 ", "--ignore", "TWK"}, std::vector<std::string>{" twk001 "},
         std::vector<std::string>{"TWK"}, {}},
    };
    for (const ListCase& c : cases) {
        CheckOptions args = parse_ok(c.args);
        EXPECT_EQ(args.select, c.select) << c.args[1];
        EXPECT_EQ(args.ignore, c.ignore) << c.args[1];
        EXPECT_EQ(args.exclude, c.exclude) << c.args[1];
    }
}

TEST(Cli, EveryOptionFillsItsField) {
    // Options and paths may be mixed, and a value may follow its option either as the next
    // argument or after "=". A lone "-" is collected as a path, in its place among the others.
    CheckOptions args = parse_ok({"check", "src", "--config", "c.toml", "--output-format=sarif", "--baseline", "b.json",
                               "--write-baseline=w.json", "--stdin-filename", "a\\b.py", "--exit-zero", "-", "x.py"});
    EXPECT_EQ(args.paths, (Paths{"src", "-", "x.py"}));
    EXPECT_EQ(args.config, std::filesystem::path("c.toml"));
    EXPECT_EQ(args.output_format, OutputFormat::Sarif);
    EXPECT_EQ(args.baseline, std::filesystem::path("b.json"));
    EXPECT_EQ(args.write_baseline, std::filesystem::path("w.json"));
    EXPECT_EQ(args.stdin_filename, "a\\b.py");
    EXPECT_TRUE(args.exit_zero);
    EXPECT_EQ(parse_ok({"check", "--output-format", "json"}).output_format, OutputFormat::Json);
    EXPECT_EQ(parse_ok({"check", "--output-format", "concise"}).output_format, OutputFormat::Concise);
}

TEST(Cli, PathsKeepRawBytesAndOrder) {
    // Repeated paths are not merged. A "--" is dropped itself and turns everything after it into
    // paths, even "--select" and "-h". Subcommand names are plain paths once "check" has been
    // read, and an empty argument is kept as an empty path.
    const std::pair<Args, Paths> cases[] = {
        {{"check", "b", "-", "a", "-"}, {"b", "-", "a", "-"}},
        {{"check", "--", "--select", "-h"}, {"--select", "-h"}},
        {{"check", "caf\xe9.py", "help", "check"}, {"caf\xe9.py", "help", "check"}},
        {{"check", ""}, {""}},
        // Paths may be non-UTF-8, and so may the config path.
        {{"check", "--config", "\xff.toml", "d"}, {"d"}},
    };
    for (const auto& [argv, paths] : cases) EXPECT_EQ(parse_ok(argv).paths, paths) << argv[1];
}

struct UsageCase {
    Args args;
    std::string message;  // the first line of the error text
};

TEST(Cli, UsageErrors) {
    // An argument that looks like an option is not taken as the value of the one before it, so
    // "--select --ignore" lacks a value. Options may not be shortened, and single-valued ones may
    // not be repeated even with an equal value. Selectors, exclusions and the stdin file name must
    // be UTF-8, unlike paths and the config path. An invalid byte in a subcommand is shown as the
    // replacement character.
    const UsageCase cases[] = {
        {{"check", "--nope"}, "error: unexpected argument '--nope' found"},
        {{"check", "--nope=1"}, "error: unexpected argument '--nope' found"},
        {{"check", "-x"}, "error: unexpected argument '-x' found"},
        {{"check", "--version"}, "error: unexpected argument '--version' found"},
        {{"check", "-V"}, "error: unexpected argument '-V' found"},
        {{"check", "--selec", "TWK"}, "error: unexpected argument '--selec' found"},
        {{"check", "--config"}, "error: a value is required for '--config <CONFIG>' but none was supplied"},
        {{"check", "--select", "--ignore", "x"},
         "error: a value is required for '--select <SELECT>' but none was supplied"},
        {{"check", "--config", "a", "--config", "a"},
         "error: the argument '--config <CONFIG>' cannot be used multiple times"},
        {{"check", "--output-format", "json", "--output-format=json"},
         "error: the argument '--output-format <OUTPUT_FORMAT>' cannot be used multiple times"},
        {{"check", "--stdin-filename=a", "--stdin-filename=b"},
         "error: the argument '--stdin-filename <STDIN_FILENAME>' cannot be used multiple times"},
        {{"check", "--baseline=a", "--baseline=a"},
         "error: the argument '--baseline <BASELINE>' cannot be used multiple times"},
        {{"check", "--write-baseline=a", "--write-baseline", "b"},
         "error: the argument '--write-baseline <PATH>' cannot be used multiple times"},
        {{"check", "--output-format", "JSON"}, "error: invalid value 'JSON' for '--output-format <OUTPUT_FORMAT>'"},
        {{"check", "--output-format="}, "error: invalid value '' for '--output-format <OUTPUT_FORMAT>'"},
        {{"check", "--exit-zero=true"},
         "error: unexpected value 'true' for '--exit-zero' found; no more were expected"},
        {{"check", "--select", "TWK\xff"}, "error: invalid UTF-8 was detected in one or more arguments"},
        {{"check", "--exclude=\xc3"}, "error: invalid UTF-8 was detected in one or more arguments"},
        {{"check", "--stdin-filename", "\xff"}, "error: invalid UTF-8 was detected in one or more arguments"},
        {{"src"}, "error: unrecognized subcommand 'src'"},
        {{"-"}, "error: unexpected argument '-' found"},
        {{"\xff"}, "error: unrecognized subcommand '\uFFFD'"},
        {{"--select", "TWK"}, "error: unexpected argument '--select' found"},
        {{"help", "nope"}, "error: unrecognized subcommand 'nope'"},
        {{"help", "check", "more"}, "error: unexpected argument 'more' found"},
    };
    for (const UsageCase& c : cases) {
        CliOutcome outcome = parse_command_line(c.args);
        auto* error = std::get_if<CliUsageError>(&outcome);
        // Ends the test here, because the checks below dereference the pointer.
        ASSERT_NE(error, nullptr) << c.message;
        // Without a line break the search gives npos and the whole text is compared.
        EXPECT_EQ(error->text.substr(0, error->text.find('\n')), c.message);
        EXPECT_NE(error->text.find("\nUsage: tarnwick "), std::string::npos) << c.message;
    }
}

TEST(Cli, HelpAndVersion) {
    // Any outcome other than text becomes a marker string, so a wrong outcome shows up as an
    // ordinary mismatch instead of a null dereference.
    auto text_of = [](const Args& args) {
        CliOutcome outcome = parse_command_line(args);
        auto* text = std::get_if<CliText>(&outcome);
        return text ? text->text : std::string("<not a text>");
    };
    const std::string top = text_of({"--help"});
    const std::string check = text_of({"check", "--help"});
    EXPECT_NE(top.find("Usage: tarnwick <COMMAND>"), std::string::npos);
    EXPECT_NE(top.find("Print this message or the help of the given subcommand(s)"), std::string::npos);
    EXPECT_NE(check.find("Usage: tarnwick check [OPTIONS] [PATHS]..."), std::string::npos);
    EXPECT_NE(check.find("[default: concise] [possible values: concise, json, sarif, github, gitlab, junit, full, html]"), std::string::npos);
    EXPECT_NE(check.find("--write-baseline <PATH>"), std::string::npos);
    // Whole texts are compared, so each spelling must print exactly the same help. A leading
    // top-level flag decides the result: the "check" after "-h" does not switch to that
    // subcommand's help, while "help check" does.
    const std::pair<Args, std::string> cases[] = {
        {{"-h"}, top},
        {{"help"}, top},
        {{"-h", "check"}, top},
        {{"help", "check"}, check},
        {{"check", "-h"}, check},
        // Help wins wherever it appears among valid arguments.
        {{"check", "--select", "x", "--help", "a.py"}, check},
        {{"-V"}, "tarnwick 0.1.0\n"},
        {{"--version", "check"}, "tarnwick 0.1.0\n"},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(text_of(args), expected) << args[0];

    // No argument at all: the top-level help, as an error.
    CliOutcome none = parse_command_line({});
    // Must hold before the next line, where std::get would throw for another alternative.
    ASSERT_TRUE(std::holds_alternative<CliUsageError>(none));
    EXPECT_EQ(std::get<CliUsageError>(none).text, top);
}

}  // namespace
}  // namespace tarnwick
