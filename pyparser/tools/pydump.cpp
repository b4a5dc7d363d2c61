// pydump FILE...
//
// Parses each file as a module and prints one JSON line per file:
//   {"path": P, "errors": [[start, end, "message"], ...],
//    "comments": [[start, end], ...], "nodes": [[kind, start, end], ...]}
// where a node that holds identifiers has them as a fourth item, a list
// in CPython's field order (null for an absent optional one), as Python
// reads them: NFKC-normalised, dotted module names without white space.
// Offsets are byte offsets into the file (a byte-order mark counts).
// scripts/cpython_nodes.py prints the same lines from CPython's `ast`, and
// scripts/parser_differential.py compares the two.
//
// `nodes` holds every node that CPython gives a position, except the module,
// in pre-order: positioned_nodes.h says which.
//
// A file that cannot be read gives a line with one error at [0, 0] and no
// nodes; the exit status is 0 unless the arguments are wrong.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "positioned_nodes.h"
#include "pyparser/parser.h"
#include "pyparser/utf8.h"

namespace {

using namespace pyparser;

// ------------------------------------------------------------------ JSON

// Appends `text` as a JSON string. Invalid UTF-8 becomes U+FFFD so the line
// stays valid JSON whatever bytes a path or message holds.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        char32_t code_point;
        if (int length = decode_utf8(text, i, code_point); length > 0) {
            out.append(text.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

// ------------------------------------------------------------------ main

struct ReadResult {
    bool ok = false;
    std::string text;   // the bytes, when ok
    std::string error;  // the reason, when not
};

ReadResult read_file(const char* path) {
    ReadResult r;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        r.error = std::string("cannot read file: ") + std::strerror(errno);
        return r;
    }
    char buf[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.text.append(buf, n);
    if (std::ferror(f) != 0) {
        r.error = std::string("cannot read file: ") + std::strerror(errno);
    } else if (r.text.size() > 0xffffffffu) {
        r.error = "cannot read file: larger than 4 GiB";
    } else {
        r.ok = true;
    }
    std::fclose(f);
    return r;
}

std::string dump_line(std::string_view path) {
    std::string line = "{\"path\": ";
    append_json_string(line, path);
    ReadResult file = read_file(std::string(path).c_str());
    if (!file.ok) {
        line += ", \"errors\": [[0, 0, ";
        append_json_string(line, file.error);
        line += "]], \"comments\": [], \"nodes\": []}";
        return line;
    }
    ParsedModule module = parse_module(file.text);
    line += ", \"errors\": [";
    for (std::size_t i = 0; i < module.errors.size(); ++i) {
        const SyntaxError& e = module.errors[i];
        if (i > 0) line += ", ";
        line += '[' + std::to_string(e.range.start) + ", " + std::to_string(e.range.end) + ", ";
        append_json_string(line, e.message);
        line += ']';
    }
    line += "], \"comments\": [";
    for (std::size_t i = 0; i < module.comments.size(); ++i) {
        if (i > 0) line += ", ";
        line += '[' + std::to_string(module.comments[i].start) + ", " +
                std::to_string(module.comments[i].end) + ']';
    }
    line += "], \"nodes\": [";
    bool first = true;
    for_each_positioned_node(module.body, [&](std::string_view kind, ByteRange range, NodeRef node) {
        if (!first) line += ", ";
        first = false;
        line += '[';
        append_json_string(line, kind);
        line += ", " + std::to_string(range.start) + ", " + std::to_string(range.end);
        std::string names;
        const bool named = for_each_identifier(node, [&](std::optional<std::string_view> id) {
            if (!names.empty()) names += ", ";
            if (id) append_json_string(names, *id);
            else names += "null";
        });
        if (named) line += ", [" + names + "]";
        line += ']';
    });
    line += "]}";
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: pydump FILE...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string line = dump_line(argv[i]);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
}
