/*
 * Renders the `tarnwick` man page as roff source from the command line description, the output
 * formats, the rule registry and the rule documentation. `render_man_page` appends the sections in
 * order and returns one string. Text passes through two layers: `roff_escape`, directly or through
 * `roff_text`, protects special characters, then `roff_line` ends the line and guards its start.
 * The order must not be swapped, because escaping finished roff would turn its own backslashes
 * into visible ones. Rule pages are Markdown and go through `markdown_to_roff` line by line.
 */
#include "manpage.h"

#include <cstdio>
#include <vector>

#include "config/config.h"
#include "registry/registry.h"
#include "rule_docs/rule_docs.h"
#include "pyparser/utf8.h"
#include "base/unicode_space.h"

namespace tarnwick {

namespace {

// Escapes text for roff: a backslash, a minus sign that must stay ASCII
// when copied, and non-ASCII characters as named characters.
std::string roff_escape(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (c == '\\') out += "\\e";
            else if (c == '-') out += "\\-";
            else out += c;
            ++i;
            continue;
        }
        char32_t code_point = 0xFFFD;
        // A length of 0 means no valid character starts at `i`. One U+FFFD is written and one byte
        // skipped, so the loop still advances. A valid é, two bytes long, becomes `\[u00E9]` and
        // `i` moves by 2.
        size_t length = pyparser::decode_utf8(text, i, code_point);
        if (length == 0) code_point = 0xFFFD;
        // The longest result, `\[u10FFFF]`, has 10 characters and a final zero, so it fits.
        char name[16];
        std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(code_point));
        out += name;
        i += length == 0 ? 1 : length;
    }
    return out;
}

// A line that begins with "." or "'" would be read as a request.
std::string roff_line(std::string text) {
    // `\&` prints nothing but keeps the dot or quote from being first on the line. `text` must
    // already be escaped and hold no newline, since only its very start is looked at.
    if (text.starts_with('.') || text.starts_with('\'')) text.insert(0, "\\&");
    return text + "\n";
}

// A quoted macro argument.
std::string roff_argument(std::string_view text) {
    std::string out = "\"";
    // A double quote would end the argument, so it becomes the named character `\(dq`. Going byte
    // by byte works because `roff_text` has left only ASCII.
    for (char c : roff_text(text)) out += c == '"' ? std::string("\\(dq") : std::string(1, c);
    return out + "\"";
}

std::string_view trim_spaces(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// `\fR` returns to the roman font and not to the previous one, so bold and italic pieces are set
// side by side, not nested. The text is escaped here, so callers pass it raw.
std::string bold(std::string_view text) { return "\\fB" + roff_escape(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + roff_escape(text) + "\\fR"; }

// "--name <VALUE>" or "-h, --help" with the value in italics.
std::string argument_label(const ArgumentInfo& arg) {
    // No long name means a positional argument: `PATHS` in italics, with dots because it repeats.
    // Repeatable options get no dots.
    if (arg.long_name.empty()) return italic(arg.value_name) + (arg.repeatable ? "..." : "");
    std::string out;
    if (arg.short_name != 0) out += bold(std::string("-") + arg.short_name) + ", ";
    out += bold("--" + std::string(arg.long_name));
    if (!arg.value_name.empty()) out += " " + italic(arg.value_name);
    return out;
}

std::string arguments_list(const std::vector<ArgumentInfo>& arguments) {
    std::string out;
    // `.TP` takes the next input line as the label and what follows as its indented description,
    // so the label must stay on one line.
    for (const ArgumentInfo& arg : arguments) out += ".TP\n" + roff_line(argument_label(arg)) + roff_line(roff_text(arg.help));
    return out;
}

// "tarnwick check [OPTIONS] ..." with the command words in bold.
std::string synopsis_line(std::string_view usage) {
    // For `tarnwick check [OPTIONS] [PATHS]...` the spaces found are at 8 and 14, so the first 14
    // characters are bold and the rest is plain. With fewer than two spaces the whole usage is
    // bold.
    size_t first_space = usage.find(' ');
    size_t second_space = first_space == std::string_view::npos ? first_space : usage.find(' ', first_space + 1);
    if (second_space == std::string_view::npos) return roff_line(bold(usage));
    return roff_line(bold(usage.substr(0, second_space)) + roff_escape(usage.substr(second_space)));
}

// "TWK001, TWK002 and TWK006": the contract rules of the table.
std::string contract_rule_codes() {
    std::vector<std::string_view> codes;
    const RuleSet contract = contract_rules();
    for (const RuleInfo& rule : RULES)
        if (contract.contains(rule.code)) codes.push_back(as_str(rule.code));
    std::string out;
    for (size_t i = 0; i < codes.size(); ++i) {
        // With three codes the separators are a comma and then `and`; a single code gets none.
        if (i > 0) out += i + 1 == codes.size() ? " and " : ", ";
        out += codes[i];
    }
    return out;
}

std::string quoted_list(auto&& items) {
    std::string out;
    for (std::string_view item : items) {
        if (!out.empty()) out += ", ";
        // The backquotes are meant for `roff_text`, which turns each item bold.
        out += "`" + std::string(item) + "`";
    }
    return out;
}

}  // namespace

// Backquotes are paired from left to right, and the text inside a pair is set in bold. One left
// without a partner is printed as an ordinary character.
std::string roff_text(std::string_view text) {
    std::string out;
    for (;;) {
        size_t open = text.find('`');
        size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
        if (close == std::string_view::npos) return out + roff_escape(text);
        out += roff_escape(text.substr(0, open)) + bold(text.substr(open + 1, close - open - 1));
        text.remove_prefix(close + 1);
    }
}

// Handles just the Markdown its branches test for; other markup, apart from backquotes, comes out
// as plain text. `new_paragraph` records that the next text line must open a paragraph, which lets
// consecutive lines flow together.
std::string markdown_to_roff(std::string_view markdown) {
    std::string out;
    bool in_code = false;
    bool new_paragraph = true;
    while (!markdown.empty()) {
        size_t end = markdown.find('\n');
        std::string_view line = markdown.substr(0, end);
        markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);

        // Fences come first and the code branch second, so that inside a block a Python comment
        // beginning with `# ` is not taken for a heading. Anything after the three backquotes,
        // such as a language name, is dropped.
        if (line.starts_with("```")) {
            out += in_code ? ".fi\n.RE\n" : ".PP\n.RS 4\n.nf\n";
            in_code = !in_code;
            new_paragraph = true;
        } else if (in_code) {
            // Backquotes inside code are literal, so this uses `roff_escape` and not `roff_text`.
            out += roff_line(roff_escape(line));
        } else if (line.starts_with("# ")) {
            out += ".SS " + roff_argument(line.substr(2)) + "\n";
            // `.SS` starts a paragraph by itself, so the next text line needs no `.PP`.
            new_paragraph = false;
        } else if (line.starts_with("## ")) {
            out += ".PP\n" + roff_line(bold(line.substr(3)));
            // Without a new paragraph the text would run on in the same line as the bold heading.
            new_paragraph = true;
        } else if (line.starts_with("### ")) {
            out += ".PP\n" + roff_line(roff_text(line.substr(4)));
            new_paragraph = true;
        } else if (trim_spaces(line).empty()) {
            new_paragraph = true;
        } else if (line.starts_with("- ")) {
            out += ".IP \\(bu 2\n" + roff_line(roff_text(line.substr(2)));
            // A text line right after the item continues it, while a blank line in between starts
            // a new paragraph.
            new_paragraph = false;
        } else {
            if (new_paragraph) out += ".PP\n";
            // Leading spaces would make roff break the line, so they are trimmed.
            out += roff_line(roff_text(trim_spaces(line)));
            new_paragraph = false;
        }
    }
    if (in_code) out += ".fi\n.RE\n";  // an unclosed block ends with the page
    return out;
}

std::string render_man_page(const CommandLineInfo& cli) {
    std::string name(cli.name);
    std::string about(cli.about);
    // The NAME line is by custom a phrase without a final period; DESCRIPTION prints `cli.about`
    // whole.
    if (about.ends_with('.')) about.pop_back();

    std::string out = ".\\\" Generated at build time from the command line's help texts and docs/rules.\n";
    out += ".TH TARNWICK 1 \"\" " + roff_argument(name + " " + std::string(cli.version)) + " \"User Commands\"\n";
    out += ".nh\n.ad l\n";  // no hyphenation: option and file names must stay whole
    // Man page indexers look for the `\-` between name and description, so it is written as roff
    // and not escaped.
    out += ".SH NAME\n" + roff_line(roff_escape(name) + " \\- " + roff_escape(about));

    out += ".SH SYNOPSIS\n.nf\n";
    // `.nf` keeps one command per line, which filling would join.
    for (const CommandInfo& command : cli.commands) out += synopsis_line(command.usage);
    out += roff_line(bold(name) + " [" + bold("-h") + "|" + bold("-V") + "]");
    out += ".fi\n";

    out += ".SH DESCRIPTION\n" + roff_line(roff_escape(cli.about));
    out += ".PP\n";
    out += roff_line(roff_text("`" + name + " check` reports the type escapes of the Python files it is given, "
                               "one diagnostic per line by default, and ends with a status that tells whether any "
                               "remain. The rules are described under RULES below, and one at a time by `" +
                               name + " rule`."));

    out += ".SH COMMANDS\n";
    for (const CommandInfo& command : cli.commands) {
        out += ".SS " + roff_argument(command.usage) + "\n";
        out += roff_line(roff_text(command.about));
        out += arguments_list(command.arguments);
    }
    // These are the flags accepted before a command; the options of each command stand under
    // COMMANDS.
    out += ".SH OPTIONS\n";
    out += arguments_list(cli.options);

    out += ".SH OUTPUT FORMATS\n";
    out += roff_line(roff_text("The values of `--output-format` of `" + name + " check`. With `--statistics`, "
                               "the concise and full formats print one line per rule instead: the number of "
                               "findings, the code and the name, most findings first."));
    for (const OutputFormatInfo& format : output_formats())
        out += ".TP\n" + roff_line(bold(format.name)) + roff_line(roff_text(format.help));

    out += ".SH EXIT STATUS\n";
    out += ".TP\n.B 0\n" + roff_line(roff_text(
        "The check completed and no diagnostic remains, or `--exit-zero` was given, or a baseline was written. "
        "Also for help, version, rule pages and completion scripts."));
    out += ".TP\n.B 1\n" + roff_line(roff_text("The check completed and diagnostics remain."));
    out += ".TP\n.B 2\n" + roff_line(roff_text(
        "A usage error, or an error that stopped the check: a configuration error, an invalid rule selector or "
        "exclude pattern, a missing path, an unreadable file, a baseline that cannot be read or written, an "
        "output file that cannot be written, or an output file or written baseline that is a file the check reads "
        "(a checked file, the baseline or the configuration file). "
        "The error is one line on standard error."));

    out += ".SH CONFIGURATION\n";
    out += roff_line(roff_text(
        "Settings come from the `[tool." + name + "]` table of the nearest `pyproject.toml`, searched from the "
        "first path upwards, or from the file given with `--config`. Without one, the defaults apply."));
    std::vector<std::string_view> excludes(DEFAULT_EXCLUDES.begin(), DEFAULT_EXCLUDES.end());
    std::vector<std::string_view> select_default{"TWK"};
    // Written by hand, apart from the default exclusions and the contract rule codes, which are
    // filled in from their tables. A new configuration key needs a row here to be documented.
    const std::pair<std::string, std::string> keys[] = {
        {"select", "Rule selectors to enable (codes, names, or `TWK` for all); default " + quoted_list(select_default) + "."},
        {"ignore", "Rule selectors to disable; they win over `select`; default none."},
        {"exclude", "Glob patterns of files and directories not to check; replaces the default " +
                        quoted_list(excludes) + "."},
        {"per-file-ignores", "A table from a glob pattern of paths to the rule selectors to ignore in those files; "
                             "default none."},
        {"stub-files", "`check` (the default) or `skip-contract-rules`: the latter does not run " +
                           contract_rule_codes() + " on `.pyi` files, whose annotations describe code elsewhere."},
        {"baseline", "A baseline file, relative to the configuration file's directory: every check hides the "
                     "findings it records, and `--update-baseline` rewrites it; default none."},
    };
    for (const auto& [key, text] : keys) out += ".TP\n" + roff_line(bold(key)) + roff_line(roff_text(text));
    out += ".PP\n" + roff_line(roff_text("Rule options are set in a table named by the rule's name (its code is not "
                                          "accepted), such as `[tool." + name + ".broad-object-parameter]`; each is "
                                          "described on its rule's page under RULES."));
    for (const RuleInfo& rule : RULES) {
        const std::vector<RuleOptionInfo> options = options_of(rule.code);
        // A rule without options gets no heading, which would otherwise stand empty.
        if (options.empty()) continue;
        out += ".SS " + roff_argument("[tool." + name + "." + std::string(rule.name) + "]") + "\n";
        for (const RuleOptionInfo& option : options)
            out += ".TP\n" + roff_line(bold(option.name) + " (" + roff_escape(option_type_name(option.type)) +
                                        ", default " + bold(option.default_value ? "true" : "false") + ")") +
                   roff_line(roff_text(option.help));
    }

    out += ".SH RULES\n";
    out += roff_line(roff_text("Each rule can be selected by its code or its name. `# noqa` silences every finding "
                               "on its line, `# noqa: CODES` only those of the codes listed."));
    // Each page is converted on its own, so a code block left open in one cannot swallow the next.
    for (RuleCode code : documented_codes()) out += markdown_to_roff(rule_documentation(code));
    return out;
}

}  // namespace tarnwick
