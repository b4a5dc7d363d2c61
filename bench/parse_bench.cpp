// Parser throughput and memory, for bench/parser_throughput.sh.
//
//   parse_bench [--repeat N] --list FILE   parse every file named in FILE (one
//                                          path a line) N times (default 3),
//                                          single-threaded; print the best pass
//   parse_bench --memory FILE              parse one file once; print its
//                                          size, arena and token bytes
//
// Files are read into memory before the clock starts, so the figures are
// for tokenizing + parsing alone. Output is "key value" lines, for scripts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pyparser/lexer.h"
#include "pyparser/parser.h"

namespace {

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    out = std::move(buf).str();
    return true;
}

int throughput(const std::string& list, int repeat) {
    std::ifstream in(list);
    if (!in) {
        std::fprintf(stderr, "parse_bench: cannot read %s\n", list.c_str());
        return 2;
    }
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (std::string path; std::getline(in, path);) {
        if (path.empty()) continue;
        std::string text;
        if (!read_file(path, text)) {
            std::fprintf(stderr, "parse_bench: cannot read %s\n", path.c_str());
            return 2;
        }
        bytes += text.size();
        texts.push_back(std::move(text));
    }
    double best = 1e300;
    std::size_t files_with_errors = 0, nodes_sink = 0;
    for (int r = 0; r < repeat; ++r) {
        files_with_errors = 0;
        auto start = std::chrono::steady_clock::now();
        for (const std::string& text : texts) {
            pyparser::ParsedModule m = pyparser::parse_module(text);
            files_with_errors += m.errors.empty() ? 0 : 1;
            nodes_sink += m.body.size();
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("files %zu\nbytes %zu\nseconds %.6f\nmb_per_s %.2f\nfiles_with_errors %zu\n",
                texts.size(), bytes, best, bytes / 1e6 / best, files_with_errors);
    return nodes_sink == static_cast<std::size_t>(-1) ? 1 : 0;  // keeps the work observable
}

int memory(const std::string& path) {
    std::string text;
    if (!read_file(path, text)) {
        std::fprintf(stderr, "parse_bench: cannot read %s\n", path.c_str());
        return 2;
    }
    // The parser holds its token list only while parsing; tokenizing on its
    // own (and freeing the list before the parse) shows what that list costs.
    std::size_t token_bytes = 0, tokens = 0;
    {
        pyparser::TokenizedText t = pyparser::tokenize(text);
        token_bytes = t.tokens.capacity() * sizeof(pyparser::Token);
        tokens = t.tokens.size();
    }
    pyparser::ParsedModule m = pyparser::parse_module(text);
    std::printf("bytes %zu\narena_bytes %zu\ntoken_bytes %zu\ntokens %zu\nerrors %zu\n",
                text.size(), m.arena.bytes_reserved(), token_bytes, tokens, m.errors.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--list" && i + 1 < argc) {
            return throughput(argv[i + 1], repeat);
        } else if (a == "--memory" && i + 1 < argc) {
            return memory(argv[i + 1]);
        } else {
            break;
        }
    }
    std::fputs("usage: parse_bench [--repeat N] --list FILE | parse_bench --memory FILE\n", stderr);
    return 2;
}
