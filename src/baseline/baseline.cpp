// The baseline file: written atomically (output_file.h), read with a SAX
// handler so that duplicate members and out-of-range numbers are caught with
// their position in the text.
#include "baseline/baseline.h"

#include <cstdio>
#include <expected>
#include <iterator>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "output/output.h"
#include "output/output_file.h"
#include "base/text_file.h"
#include "pyparser/utf8.h"

namespace tarnwick {
namespace {

// Builds the whole file as text, with the version fixed at 1, the one value read_baseline_file
// accepts. An entry without a fingerprint gets no such member, not a null, which the reader would
// refuse as a non-string.
std::string serialize(const std::vector<BaselineEntry>& entries) {
    std::string out = "{\n  \"version\": 1,\n  \"diagnostics\": [";
    bool first = true;
    for (const BaselineEntry& e : entries) {
        // The separator goes before each entry, so the last one has no trailing comma, which JSON
        // forbids.
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\n      \"path\": ";
        out += json_quote(e.path);
        out += ",\n      \"code\": ";
        out += json_quote(e.code);
        out += ",\n      \"start_byte\": ";
        out += std::to_string(e.start_byte);
        out += ",\n      \"end_byte\": ";
        out += std::to_string(e.end_byte);
        if (e.fingerprint) {
            out += ",\n      \"fingerprint\": ";
            out += json_quote(*e.fingerprint);
        }
        out += "\n    }";
    }
    // With no entries, first is still true and the array closes on its own line as []; otherwise
    // the bracket goes on a new line.
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// An input iterator over the text that records how far the JSON reader has
// read, so errors found by the handler can name a line and column.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at;
    const char* begin;
    // A pointer rather than a count, because the JSON reader works on copies of the iterator: all
    // copies report to the one counter in parse_baseline.
    size_t* consumed;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        *consumed = static_cast<size_t>(at - begin);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// Where a value belongs in the baseline. next_slot picks the slot from the enclosing container,
// and scalar or open then checks that the value's type fits it.
enum class Slot : uint8_t { Baseline, Version, Entries, Entry, Path, Code, StartByte, EndByte, Fingerprint, Ignored };

// One open container. A baseline and an entry may each be written as an object, with members in
// any order, or as an array, with values in a fixed order, so each form has its own kind and its
// own way to track progress.
struct Context {
    enum class Kind : uint8_t { BaselineObject, BaselineArray, Entries, EntryObject, EntryArray } kind;
    size_t index = 0;   // arrays: elements seen
    unsigned seen = 0;  // objects: bit per known member
    Slot pending = Slot::Ignored;  // objects: slot of the value after the last key
};

// Names and slots are parallel tables: position i is also bit i of Context::seen, and in the array
// form the i-th element. A new member needs the same position in both tables.
constexpr std::string_view BASELINE_MEMBERS[] = {"version", "diagnostics"};
// The first four are required; "fingerprint" is read only when asked for.
constexpr std::string_view ENTRY_MEMBERS[] = {"path", "code", "start_byte", "end_byte", "fingerprint"};
// The object form must have these first four members. The array form is limited to four elements
// as well, so it cannot carry a fingerprint.
constexpr size_t kRequiredEntryMembers = 4;
constexpr Slot BASELINE_SLOTS[] = {Slot::Version, Slot::Entries};
constexpr Slot ENTRY_SLOTS[] = {Slot::Path, Slot::Code, Slot::StartByte, Slot::EndByte, Slot::Fingerprint};

std::string_view expected_text(Slot slot) {
    switch (slot) {
    case Slot::Baseline: return "a baseline object or array";
    case Slot::Version:
    case Slot::StartByte:
    case Slot::EndByte: return "an integer from 0 to 4294967295";
    case Slot::Entries: return "an array of entries";
    case Slot::Entry: return "an entry object or array";
    case Slot::Path:
    case Slot::Code:
    case Slot::Fingerprint: return "a string";
    case Slot::Ignored: break;
    }
    return "a value";
}

// Builds the baseline from the JSON reader's events. The top of the stack says where the next
// value goes: scalar stores it, open pushes a container, close pops it and checks that it is
// complete. Returning false stops the parse. A fault in the content leaves its message in error, a
// fault in the JSON leaves it in parse_message, and parse_baseline reports the two differently.
struct Handler {
    bool read_fingerprints = false;
    Baseline baseline{0, {}};
    std::vector<Context> stack;  // the containers being read, never deeper than three
    // Containers open inside a value that is ignored (a member with another
    // name): only counted, so skipping nested input costs no memory per level.
    size_t skipped_depth = 0;
    bool top_done = false;
    std::string error;
    std::string parse_message;

    bool after_number = false;  // the reader has looked one character past a number

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    // The slot the next value fills; advances array positions.
    std::expected<Slot, std::string> next_slot() {
        if (stack.empty()) return Slot::Baseline;
        Context& c = stack.back();
        switch (c.kind) {
        case Context::Kind::BaselineObject:
        case Context::Kind::EntryObject: return c.pending;
        case Context::Kind::BaselineArray:
            if (c.index >= 2) return std::unexpected("invalid length, expected a baseline array of 2 elements");
            return BASELINE_SLOTS[c.index++];
        case Context::Kind::EntryArray:
            if (c.index >= 4) return std::unexpected("invalid length, expected an entry array of 4 elements");
            return ENTRY_SLOTS[c.index++];
        case Context::Kind::Entries: ++c.index; return Slot::Entry;
        }
        return Slot::Ignored;
    }

    // Takes every value that is not a container. number is set only for non-negative integers and
    // text only for strings, so an empty one means the wrong type; found is the wording for the
    // error message.
    bool scalar(std::string_view found, std::optional<uint64_t> number, const std::string* text) {
        if (skipped_depth > 0) return true;
        auto slot = next_slot();
        if (!slot) return fail(slot.error());
        switch (*slot) {
        case Slot::Ignored: return true;
        case Slot::Version:
        case Slot::StartByte:
        case Slot::EndByte: {
            if (!number) return fail("expected " + std::string(expected_text(*slot)) + ", found " + std::string(found));
            // Checked before the narrowing cast: 4294967295 is accepted, while 4294967296 would
            // otherwise wrap to 0.
            if (*number > 0xFFFFFFFFu)
                return fail("integer " + std::to_string(*number) + " out of range, expected " +
                            std::string(expected_text(*slot)));
            auto value = static_cast<uint32_t>(*number);
            // back() is the entry being read, because open appends it before any of its fields can
            // arrive.
            if (*slot == Slot::Version) baseline.version = value;
            else if (*slot == Slot::StartByte) baseline.diagnostics.back().start_byte = value;
            else baseline.diagnostics.back().end_byte = value;
            return true;
        }
        case Slot::Path:
        case Slot::Code:
        case Slot::Fingerprint: {
            if (!text) return fail("expected a string, found " + std::string(found));
            BaselineEntry& entry = baseline.diagnostics.back();
            if (*slot == Slot::Path) entry.path = *text;
            else if (*slot == Slot::Code) entry.code = *text;
            else entry.fingerprint = *text;
            return true;
        }
        // Baseline, Entries and Entry need a container, so any scalar is an error here.
        default: return fail("expected " + std::string(expected_text(*slot)) + ", found " + std::string(found));
        }
    }

    bool open(bool object) {
        if (skipped_depth > 0) {
            ++skipped_depth;
            return true;
        }
        auto slot = next_slot();
        if (!slot) return fail(slot.error());
        using K = Context::Kind;
        switch (*slot) {
        // The ignored container is counted but not pushed, so the stack still describes the
        // container around it. For an unknown member holding {"a": [1]} the depth goes 1, 2, 1, 0,
        // and reading resumes where it left off.
        case Slot::Ignored: skipped_depth = 1; return true;
        case Slot::Baseline: stack.push_back({object ? K::BaselineObject : K::BaselineArray}); return true;
        case Slot::Entries:
            // The list of entries has no object form; leaving the switch reaches the type error
            // below.
            if (object) break;
            stack.push_back({K::Entries});
            return true;
        case Slot::Entry:
            baseline.diagnostics.push_back({});
            stack.push_back({object ? K::EntryObject : K::EntryArray});
            return true;
        default: break;
        }
        return fail("expected " + std::string(expected_text(*slot)) + ", found " + (object ? "an object" : "an array"));
    }

    bool close() {
        if (skipped_depth > 0) {
            --skipped_depth;
            return true;
        }
        // A copy, since pop_back ends the life of the element and its kind, seen and index are
        // still needed.
        Context c = stack.back();
        stack.pop_back();
        switch (c.kind) {
        case Context::Kind::BaselineObject:
            // Members may come in any order, so only at the closing brace is it known that one is
            // missing; the first missing one in table order is named.
            for (size_t i = 0; i < 2; ++i)
                if (!(c.seen & (1u << i))) return fail("missing field `" + std::string(BASELINE_MEMBERS[i]) + "`");
            return true;
        case Context::Kind::EntryObject:
            for (size_t i = 0; i < kRequiredEntryMembers; ++i)
                if (!(c.seen & (1u << i))) return fail("missing field `" + std::string(ENTRY_MEMBERS[i]) + "`");
            return true;
        case Context::Kind::BaselineArray:
            // Only too few elements can show up here, as next_slot has already refused a third.
            if (c.index != 2)
                return fail("invalid length " + std::to_string(c.index) + ", expected a baseline array of 2 elements");
            return true;
        case Context::Kind::EntryArray:
            if (c.index != 4)
                return fail("invalid length " + std::to_string(c.index) + ", expected an entry array of 4 elements");
            return true;
        default: return true;
        }
    }

    // nlohmann's SAX interface.
    bool null() {
        // Each handler keeps this flag in step with the token just read. Only after a number has
        // the reader gone one character too far; after other tokens the consumed count already
        // ends at the token.
        after_number = false;
        return scalar("null", std::nullopt, nullptr);
    }
    bool boolean(bool) {
        after_number = false;
        return scalar("a boolean", std::nullopt, nullptr);
    }
    bool number_integer(int64_t v) {
        after_number = true;
        // A negative value is passed on without a number, so a numeric slot refuses it and the
        // message shows the value.
        if (v >= 0) return scalar("an integer", static_cast<uint64_t>(v), nullptr);
        return scalar("the negative integer " + std::to_string(v), std::nullopt, nullptr);
    }
    bool number_unsigned(uint64_t v) {
        after_number = true;
        return scalar("an integer", v, nullptr);
    }
    bool number_float(double, const std::string& text) {
        after_number = true;
        return scalar("the number " + text, std::nullopt, nullptr);
    }
    bool string(std::string& s) {
        after_number = false;
        return scalar("a string", std::nullopt, &s);
    }
    bool binary(std::vector<uint8_t>&) { return scalar("binary data", std::nullopt, nullptr); }
    bool start_object(std::size_t) {
        after_number = false;
        return open(true);
    }
    bool end_object() {
        after_number = false;
        return close();
    }
    bool start_array(std::size_t) {
        after_number = false;
        return open(false);
    }
    bool end_array() {
        after_number = false;
        return close();
    }
    // Sets the slot for the member's value. Unknown names stay Ignored and may repeat. When
    // fingerprints are not asked for, "fingerprint" counts as unknown too, so its value may be of
    // any type.
    bool key(std::string& k) {
        after_number = false;
        if (skipped_depth > 0) return true;
        Context& c = stack.back();
        bool entry = c.kind == Context::Kind::EntryObject;
        std::span<const std::string_view> names =
            entry ? std::span<const std::string_view>(ENTRY_MEMBERS)
                        .first(read_fingerprints ? std::size(ENTRY_MEMBERS) : kRequiredEntryMembers)
                  : std::span<const std::string_view>(BASELINE_MEMBERS);
        c.pending = Slot::Ignored;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != k) continue;
            // Without this check a repeated member would silently overwrite the earlier value.
            if (c.seen & (1u << i)) return fail("duplicate field `" + k + "`");
            c.seen |= 1u << i;
            c.pending = entry ? ENTRY_SLOTS[i] : BASELINE_SLOTS[i];
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        std::string_view what = e.what();
        // Drop the "[json.exception.parse_error.101] " tag.
        if (what.starts_with('[')) {
            size_t close = what.find("] ");
            if (close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        parse_message = std::string(what);
        return false;
    }
};

// The four fields an entry and a diagnostic are matched on, byte-exact.
struct EntryKey {
    std::string_view path;
    std::string_view code;
    uint32_t start_byte;
    uint32_t end_byte;
    bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
    size_t operator()(const EntryKey& k) const {
        size_t h = std::hash<std::string_view>{}(k.path);
        h = h * 31 + std::hash<std::string_view>{}(k.code);
        // Both offsets are packed into one number, start in the high half, so (1, 2) and (2, 1)
        // differ. The multiplication binds tighter than the xor and spreads small offsets over the
        // high bits.
        return h ^ std::hash<uint64_t>{}(uint64_t{k.start_byte} << 32 | k.end_byte) * 0x9E3779B97F4A7C15ull;
    }
};

std::string with_position(std::string_view text, size_t offset, const std::string& message) {
    offset = std::min(offset, text.size());
    size_t line = 1, column = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') { ++line; column = 0; }
        else ++column;
    }
    return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::expected<Baseline, std::string> parse_baseline(const std::string& text, bool read_fingerprints) {
    Handler handler;
    handler.read_fingerprints = read_fingerprints;
    size_t consumed = 0;
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(first, last, &handler);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (ok) return std::move(handler.baseline);
    // The reader's own message is passed on without a position from here; for a syntax error it
    // already names the line and column.
    if (!handler.parse_message.empty()) return std::unexpected(handler.parse_message);
    // In {"version": 4294967296} the reader has consumed 23 bytes, the brace included, when the
    // number is refused; stepping back gives column 22, the last digit. A number that ends the
    // text has nothing after it, and the character test then leaves the count alone.
    if (handler.after_number && consumed > 0 && consumed <= text.size() &&
        std::string_view("0123456789.eE+-").find(text[consumed - 1]) == std::string_view::npos)
        --consumed;  // point at the number's last character, not the one after it
    return std::unexpected(with_position(text, consumed, handler.error));
}

Result<Baseline> read_baseline_file(const std::filesystem::path& path, bool read_fingerprints) {
    const ErrorLocation location{path.string()};
    auto text = read_utf8_file(path);
    if (!text) return failure("failed to read baseline " + path.string() + ": " + text.error().message, location);
    auto baseline = parse_baseline(*text, read_fingerprints);
    if (!baseline) return failure("failed to parse baseline " + path.string() + ": " + baseline.error(), location);
    // Tested only after the whole text has parsed, so a file of another version that also has a
    // different layout reports a parse error instead.
    if (baseline->version != 1)
        return failure("unsupported baseline version " + std::to_string(baseline->version) + " in " + path.string(),
                       location);
    return std::move(*baseline);
}

}  // namespace

Result<void> write_baseline_entries(const std::filesystem::path& path, const std::vector<BaselineEntry>& entries) {
    // All paths are checked before replace_file is called, so a bad one leaves the existing file
    // as it was. Entries match byte for byte and the file is read back only as UTF-8, so such a
    // path could not be recorded exactly.
    for (const BaselineEntry& e : entries)
        if (!pyparser::is_valid_utf8(e.path))
            return failure("failed to serialize baseline: path is not valid UTF-8", ErrorLocation{e.path});
    std::string text = serialize(entries);
    if (auto written = replace_file(path, text); !written)
        return std::unexpected(with_context("failed to write baseline " + path.string() + ": ", written.error()));
    return {};
}

// Returns the number of entries written, one per diagnostic, with equal ones repeated. They carry
// no fingerprint.
Result<size_t> write_baseline(const std::filesystem::path& path, const DiagnosticList& diagnostics) {
    std::vector<BaselineEntry> entries;
    entries.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics)
        entries.push_back(BaselineEntry{std::string(d.path), std::string(as_str(d.code)), d.start_byte, d.end_byte,
                                        std::nullopt});
    if (auto written = write_baseline_entries(path, entries); !written) return std::unexpected(written.error());
    return entries.size();
}

Result<Baseline> read_configured_baseline(const std::filesystem::path& path) {
    std::error_code error;
    // A link to nowhere counts as missing too: the update writes through it.
    if (!std::filesystem::exists(path, error) && !error) return Baseline{1, {}};
    return read_baseline_file(path, true);
}

// Removes the recorded diagnostics and returns how many entries matched none. On an error the list
// is left unchanged.
Result<size_t> apply_baseline(const std::filesystem::path& path, DiagnosticList& diagnostics,
                              const CoveredPath& covered) {
    auto baseline = read_baseline_file(path, false);
    if (!baseline) return std::unexpected(baseline.error());
    // The entries act as a set: one entry removes every diagnostic equal to
    // it. Each key remembers whether it removed any.
    std::unordered_map<EntryKey, bool, EntryKeyHash> recorded;
    recorded.reserve(baseline->diagnostics.size());
    // The keys view strings inside baseline->diagnostics, which must not change while the map is
    // in use. A repeated entry keeps the first key.
    for (const BaselineEntry& e : baseline->diagnostics) recorded.try_emplace({e.path, e.code, e.start_byte, e.end_byte}, false);
    remove_diagnostics_if(diagnostics, [&](const Diagnostic& d) {
        auto found = recorded.find({d.path, as_str(d.code), d.start_byte, d.end_byte});
        if (found == recorded.end()) return false;
        found->second = true;
        return true;
    });
    size_t unmatched = 0;
    // Goes over the entries, not the map, so two equal entries without a match count as 2. With a
    // covered function, entries for paths it rejects are left out; without one, every unmatched
    // entry counts. at() finds each key, as all were inserted above.
    for (const BaselineEntry& e : baseline->diagnostics)
        if (!recorded.at({e.path, e.code, e.start_byte, e.end_byte}) && (!covered || covered(e.path))) ++unmatched;
    return unmatched;
}

}  // namespace tarnwick
