// Writes the files that are installed beside the executable, generated
// from the same tables and texts the executable uses: the man page and
// the shell completion scripts.
//   gen_install_files OUTPUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli.h"
#include "completions.h"
#include "manpage.h"

namespace {

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    std::fprintf(stderr, "error: failed to write %s\n", path.string().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_install_files OUTPUT_DIR\n");
        return 2;
    }
    using namespace tarnwick;
    const std::filesystem::path dir = argv[1];
    const CommandLineInfo cli = describe_command_line();
    const std::string name(cli.name);
    bool ok = write_file(dir / (name + ".1"), render_man_page(cli));
    ok = write_file(dir / (name + ".bash"), completion_script(Shell::Bash, cli)) && ok;
    ok = write_file(dir / ("_" + name), completion_script(Shell::Zsh, cli)) && ok;
    ok = write_file(dir / (name + ".fish"), completion_script(Shell::Fish, cli)) && ok;
    return ok ? 0 : 1;
}
