/*
 * Generates completion scripts for bash, zsh and fish from a CommandLineInfo. completion_script
 * picks the generator, which walks the global options and the commands and writes shell code as
 * one string. The helpers turn a single argument into that shell's syntax and share one order of
 * choice: a list of values first, then file names for a path, then nothing for free text. Text
 * from the description passes through the quoting function of the target shell, while command and
 * option names are mostly written bare and so must be plain words.
 */
#include "completions.h"

#include <vector>

namespace tarnwick {

namespace {

// Options and positional arguments of one command, as the scripts need them.
struct Split {
    // Pointers into the vector given to split, so a Split must not outlive that vector or be used
    // after it changes.
    std::vector<const ArgumentInfo*> options;
    std::vector<const ArgumentInfo*> positionals;
};

Split split(const std::vector<ArgumentInfo>& arguments) {
    Split out;
    for (const ArgumentInfo& arg : arguments) (arg.long_name.empty() ? out.positionals : out.options).push_back(&arg);
    return out;
}

std::string join(const std::vector<std::string>& words, std::string_view separator) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += separator;
        out += word;
    }
    return out;
}

// Single-quoted for bash and zsh.
std::string sh_quote(std::string_view text) {
    std::string out = "'";
    // Inside single quotes these shells have no escape, so a quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Single-quoted for fish, where a backslash escapes inside quotes too.
std::string fish_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // The quote stays inside the string with a backslash before it, so it's becomes 'it\'s'.
        // The backslash itself is doubled, or it would swallow the character after it.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Expects the options half of a Split, since a positional argument has no long name and would
// yield a bare "--". The help flag gives two words, "-h" and "--help".
std::vector<std::string> option_words(const std::vector<const ArgumentInfo*>& options) {
    std::vector<std::string> words;
    for (const ArgumentInfo* arg : options) {
        if (arg->short_name != 0) words.push_back(std::string("-") + arg->short_name);
        words.push_back("--" + std::string(arg->long_name));
    }
    return words;
}

std::vector<std::string> command_names(const CommandLineInfo& cli) {
    std::vector<std::string> names;
    for (const CommandInfo& command : cli.commands) names.emplace_back(command.name);
    return names;
}

// ------------------------------------------------------------------ bash

// The completion of one argument's value, as bash statements.
std::string bash_value(const ArgumentInfo& arg) {
    // compgen matches against $cur, which no longer holds the "--option=" part, and -P puts that
    // part back in front of each match. The words are split at spaces by -W, so a value must not
    // contain one.
    if (!arg.values.empty()) return "COMPREPLY=($(compgen -P \"$prefix\" -W " + sh_quote(join(arg.values, " ")) + " -- \"$cur\"))";
    if (arg.value_kind == ValueKind::Path)
        return "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -P \"$prefix\" -f -- \"$cur\"))";
    return ":";  // free text: nothing to offer
}

// The script is one function that narrows down in steps: find the command, find the option whose
// value is being typed, then offer values, option words or positional words. `name` becomes part
// of the function name, so it has to be valid there.
std::string bash_script(const CommandLineInfo& cli) {
    std::string name(cli.name);
    std::string out = "# bash completion for " + name + "\n";
    out += "_" + name + "() {\n";
    out += R"(    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local command= option= prefix= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
)";
    // The loop stops at the first word before the cursor that names a command. If there is none,
    // `command` stays empty, which the '' branches below use for the top level.
    out += "            " + join(command_names(cli), "|") + ") command=${COMP_WORDS[i]}; break ;;\n";
    // Take `--select=TW`. Split into three words, cur is "TW" and prev is "=", so the option is
    // two words back. Kept as one word, the option is "--select", the prefix "--select=" and cur
    // "TW". With the cursor right after a separate "=", cur is cleared so that it does not filter
    // the values.
    out += R"(        esac
    done
    # --option=value is three words where "=" breaks words, else one.
    if [[ $cur == = ]]; then
        option=$prev cur=
    elif [[ $prev == = ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
    else
        option=$prev
    fi
)";
    // Matches command and option together, as in 'check --config', so two commands may use one
    // option name with different values. Flags get no branch: the word after a flag falls through
    // to the lists below.
    out += "    case \"$command $option\" in\n";
    for (const CommandInfo& command : cli.commands)
        for (const ArgumentInfo* arg : split(command.arguments).options)
            if (arg->value_kind != ValueKind::None)
                out += "        " + sh_quote(std::string(command.name) + " --" + std::string(arg->long_name)) + ") " +
                       bash_value(*arg) + "; return ;;\n";
    out += "    esac\n";
    // A prefix here means a joined value for an option without a branch, such as a flag. Stopping
    // keeps that value from being completed as a positional argument.
    out += "    [[ -n $prefix ]] && return\n";
    out += "    if [[ $cur == -* ]]; then\n";
    out += "        case $command in\n";
    out += "            '') COMPREPLY=($(compgen -W " + sh_quote(join(option_words(split(cli.options).options), " ")) +
           " -- \"$cur\")) ;;\n";
    for (const CommandInfo& command : cli.commands)
        out += "            " + std::string(command.name) + ") COMPREPLY=($(compgen -W " +
               sh_quote(join(option_words(split(command.arguments).options), " ")) + " -- \"$cur\")) ;;\n";
    out += "        esac\n";
    out += "        return\n";
    out += "    fi\n";
    out += "    case $command in\n";
    out += "        '') COMPREPLY=($(compgen -W " + sh_quote(join(command_names(cli), " ")) + " -- \"$cur\")) ;;\n";
    for (const CommandInfo& command : cli.commands) {
        Split parts = split(command.arguments);
        // Offers the first positional argument wherever the cursor stands, which suits commands
        // with a single kind of positional. A command with none, such as `server`, gets no branch.
        if (!parts.positionals.empty())
            out += "        " + std::string(command.name) + ") " + bash_value(*parts.positionals.front()) + " ;;\n";
    }
    out += "    esac\n";
    out += "}\n";
    out += "complete -F _" + name + " " + name + "\n";
    return out;
}

// ------------------------------------------------------------------- zsh

// Text inside the brackets or after the colons of an _arguments spec.
std::string zsh_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Brackets and colons delimit the parts of a spec, so help such as "[default: x]" has to
        // become "\[default\: x\]" to remain text. Shell quoting is a separate layer that sh_quote
        // adds afterwards.
        if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string zsh_action(const ArgumentInfo& arg) {
    // A list in parentheses gives fixed choices separated by spaces. The single space below is an
    // action too: zsh then shows the description and offers no matches.
    if (!arg.values.empty()) return "(" + join(arg.values, " ") + ")";
    if (arg.value_kind == ValueKind::Path) return "_files";
    return " ";  // free text
}

// The _arguments specs of one command, each a quoted word.
std::vector<std::string> zsh_specs(const std::vector<ArgumentInfo>& arguments) {
    std::vector<std::string> specs;
    for (const ArgumentInfo& arg : arguments) {
        std::string help = "[" + zsh_escape(arg.help) + "]";
        if (arg.long_name.empty()) {
            // "*" accepts any number of words, as for PATHS, and "1" just the first one. A
            // repeatable PATHS of kind Path becomes '*:PATHS:_files'.
            std::string position = arg.repeatable ? "*" : "1";
            specs.push_back(sh_quote(position + ":" + zsh_escape(arg.value_name) + ":" + zsh_action(arg)));
            continue;
        }
        std::vector<std::string> names;
        if (arg.short_name != 0) names.push_back(std::string("-") + arg.short_name);
        names.push_back("--" + std::string(arg.long_name));
        for (const std::string& option : names) {
            // "(- *)" tells zsh to offer no more options or arguments after this one, as for
            // `--help`. "*" allows an option to be given again; without it zsh stops offering the
            // option once it is used. `--config` ends up as '--config=[Path to the configuration
            // file]:CONFIG:_files'.
            std::string spec = arg.ends_command ? "(- *)" : arg.repeatable ? "*" : "";
            spec += option;
            if (arg.value_kind == ValueKind::None) {
                spec += help;
            } else {
                // "=" takes the value joined or as the next word.
                if (option.starts_with("--")) spec += "=";
                spec += help + ":" + zsh_escape(arg.value_name) + ":" + zsh_action(arg);
            }
            specs.push_back(sh_quote(spec));
        }
    }
    return specs;
}

std::string zsh_arguments(std::string_view flags, const std::vector<std::string>& specs, std::string_view indent) {
    std::string out = "_arguments " + std::string(flags);
    // Puts a backslash and newline before each spec and nothing after the last, so callers can
    // append " && return" or " ;;". The specs must already be quoted, as zsh_specs returns them.
    for (const std::string& spec : specs) out += " \\\n" + std::string(indent) + "  " + spec;
    return out;
}

std::string zsh_script(const CommandLineInfo& cli) {
    std::string name(cli.name);
    std::string out = "#compdef " + name + "\n# zsh completion for " + name + "\n\n";
    out += "_" + name + "() {\n";
    // These are local because `_arguments -C` changes curcontext and fills state and line for the
    // case statements below.
    out += "  local curcontext=$curcontext state line\n";
    out += "  local -a commands\n";
    std::vector<std::string> top = zsh_specs(cli.options);
    top.push_back(sh_quote("1:command:->command"));
    // The double colon makes zsh narrow the word list to what follows, so the inner _arguments
    // call sees the command as its first word and counts positions from there.
    top.push_back(sh_quote("*::argument:->argument"));
    out += "  " + zsh_arguments("-C", top, "  ") + " && return\n";
    out += "  case $state in\n";
    out += "    command)\n";
    out += "      commands=(\n";
    // _describe splits an entry at the colon into name and description, so the description is
    // escaped first and then the pair is quoted as one word.
    for (const CommandInfo& command : cli.commands)
        out += "        " + sh_quote(std::string(command.name) + ":" + zsh_escape(command.about)) + "\n";
    out += "      )\n";
    out += "      _describe -t commands command commands ;;\n";
    out += "    argument)\n";
    out += "      curcontext=${curcontext%:*:*}:" + name + "-$line[1]:\n";
    out += "      case $line[1] in\n";
    for (const CommandInfo& command : cli.commands)
        out += "        " + std::string(command.name) + ")\n          " +
               zsh_arguments("-s -S", zsh_specs(command.arguments), "          ") + " ;;\n";
    out += "      esac ;;\n";
    out += "  esac\n";
    out += "}\n\n";
    // Loaded from fpath by compinit, or sourced by hand.
    out += "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n";
    out += "  _" + name + " \"$@\"\n";
    out += "else\n";
    out += "  compdef _" + name + " " + name + "\n";
    out += "fi\n";
    return out;
}

// ------------------------------------------------------------------ fish

std::string fish_argument(const ArgumentInfo& arg) {
    std::string out;
    if (arg.short_name != 0) out += std::string(" -s ") + arg.short_name;
    if (!arg.long_name.empty()) out += " -l " + std::string(arg.long_name);
    // -x means that a value is required and file names are not offered. A path option gets -r and
    // -F, a positional path just -F since it has no option to require a value for. A flag gets
    // none of these, so fish does not treat the next word as its value.
    if (!arg.values.empty()) out += " -x -a " + fish_quote(join(arg.values, " "));
    else if (arg.value_kind == ValueKind::Path) out += arg.long_name.empty() ? " -F" : " -r -F";
    else if (arg.value_kind == ValueKind::Text && !arg.long_name.empty()) out += " -x";
    out += " -d " + fish_quote(arg.help);
    return out;
}

std::string fish_script(const CommandLineInfo& cli) {
    std::string name(cli.name);
    std::string head = "complete -c " + name;
    std::string out = "# fish completion for " + name + "\n";
    // Turns file completion off for the whole command; the -F of path arguments turns it on again
    // where files make sense.
    out += head + " -f\n";
    // The condition holds until a command has been typed, so global options and command names are
    // not offered after one.
    for (const ArgumentInfo& arg : cli.options) out += head + " -n __fish_use_subcommand" + fish_argument(arg) + "\n";
    for (const CommandInfo& command : cli.commands)
        out += head + " -n __fish_use_subcommand -a " + std::string(command.name) + " -d " + fish_quote(command.about) +
               "\n";
    for (const CommandInfo& command : cli.commands) {
        // The condition contains a space and must reach -n as one word, hence the quotes.
        std::string condition = " -n " + fish_quote("__fish_seen_subcommand_from " + std::string(command.name));
        for (const ArgumentInfo& arg : command.arguments) {
            // A positional argument without values and of free text offers nothing.
            if (arg.long_name.empty() && arg.values.empty() && arg.value_kind != ValueKind::Path) continue;
            out += head + condition + fish_argument(arg) + "\n";
        }
    }
    return out;
}

}  // namespace

std::string completion_script(Shell shell, const CommandLineInfo& cli) {
    // There is no default case, so a compiler can warn here when Shell gains a value without a
    // generator.
    switch (shell) {
        case Shell::Bash: return bash_script(cli);
        case Shell::Zsh: return zsh_script(cli);
        case Shell::Fish: return fish_script(cli);
    }
    return {};  // unreachable: the enum has no other values
}

}  // namespace tarnwick
