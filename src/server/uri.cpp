#include "server/uri.h"

#include "server/linter_adapter.h"

namespace tarnwick::server {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "a%4" has i = 1 and size 3, so it fails, while "a%41" has size 4
        // and gives "aA".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::nullopt;  // no path holds a NUL byte
        out += byte;
        i += 2;
    }
    return out;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

// The result is a view into the caller's text, and is empty when there is no colon.
std::string_view uri_scheme(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos) return {};
    return uri.substr(0, colon);
}

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
    if (!equals_ignoring_ascii_case(uri_scheme(uri), "file")) return std::nullopt;
    // The scheme matched, so the first five characters are "file" and its colon.
    std::string_view rest = uri.substr(5);
    // A query or fragment is no part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    // Decoding after the cuts keeps an escaped "%23" or "%3F" as part of a file name.
    auto decoded = percent_decode(rest);
    if (!decoded) return std::nullopt;
    // Normalizing works on the text alone: "/ws/../b" becomes "/b", and symbolic links are not
    // resolved.
    std::filesystem::path path = std::filesystem::path(*decoded).lexically_normal();
    // "/ws/" and "/ws" are one folder.
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// Expects an absolute path, since the first part of a relative one would land where the host
// belongs.
std::string file_uri_from_path(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The unsigned type keeps both table indexes within 0 to 15 for bytes above 127: 0xC3 becomes
    // "%C3".
    for (unsigned char c : path.native()) {
        if (is_unreserved(c) || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

}  // namespace tarnwick::server
